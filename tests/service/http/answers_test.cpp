// The API's answers as plain calls: each outcome of a command to its HTTP
// status and error word (as README's API section gives them), a bad
// command naming its field, and a WebSocket answer with its id and status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "service/http/api_json.h"

namespace {

using Json = nlohmann::json;

// One outcome and what CommandAnswer must make of it. The error pointer also picks the branch of
// the test: nullptr expects a result and a state, text expects that word and neither of those two.
struct StatusCase {
  const char* name;
  CommandStatus status;
  int http;
  const char* error;  // nullptr for the accepted answer
};

// Line-down, stopping and busy share 503, so only the error word tells them apart. Invalid is the
// row whose word differs from its status name: it goes out as "bad-request".
const StatusCase kStatusCases[] = {
    {"accepted", CommandStatus::Accepted, 200, nullptr},
    {"refused", CommandStatus::Refused, 409, "refused"},
    {"no_reply", CommandStatus::NoReply, 504, "no-reply"},
    {"line_down", CommandStatus::LineDown, 503, "line-down"},
    {"stopping", CommandStatus::Stopping, 503, "stopping"},
    {"busy", CommandStatus::Busy, 503, "busy"},
    {"bad_reply", CommandStatus::BadReply, 502, "bad-reply"},
    {"invalid", CommandStatus::Invalid, 400, "bad-request"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StatusCase. Without it a failure would print the row as raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class CommandAnswerTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(CommandAnswerTest, GivesTheOutcomesStatusWordAndTheConsolesMessage) {
  const StatusCase& c = GetParam();
  CommandResult result;
  result.status = c.status;
  result.message = "the console's words";
  // The state is filled in for refused outcomes too, so the check that their body has no "state"
  // shows it is left out even when the result carries one.
  result.state.seq = 42;
  result.state.crosspoints[1] = 9;
  const ApiAnswer answer = CommandAnswer(result);
  EXPECT_EQ(answer.status, c.http);
  const Json body = Json::parse(answer.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << answer.body;
  EXPECT_EQ(body["message"], "the console's words");
  if (c.error == nullptr) {
    EXPECT_EQ(body["result"], "accepted");
    // Absence is tested with contains(), because operator[] on this non-const body would add a
    // null member for a missing key.
    EXPECT_FALSE(body.contains("error"));
    // The state read back, as GET /api/state gives it.
    EXPECT_EQ(body["state"], Json::parse(StateAnswer(result.state).body));
    EXPECT_EQ(body["state"]["crosspoints"]["pst"], 9);
  } else {
    EXPECT_EQ(body["error"], c.error);
    EXPECT_FALSE(body.contains("result"));
    EXPECT_FALSE(body.contains("state"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandAnswerTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadCommandAnswer, Is400NamingTheFieldWhenThereIsOne) {
  const ApiAnswer named = BadCommandAnswer(CommandError{"source", "Please Set Pst Channel in middle of 1~18"});
  EXPECT_EQ(named.status, 400);
  EXPECT_EQ(Json::parse(named.body),
            (Json{{"error", "bad-request"}, {"message", "Please Set Pst Channel in middle of 1~18"}, {"field", "source"}}));

  // An empty field name must leave "field" out altogether: the whole object is compared, so even
  // an empty "field" member would fail.
  const ApiAnswer whole = BadCommandAnswer(CommandError{"", "the body is not valid JSON"});
  EXPECT_EQ(whole.status, 400);
  EXPECT_EQ(Json::parse(whole.body), (Json{{"error", "bad-request"}, {"message", "the body is not valid JSON"}}));
}

struct SocketCase {
  const char* name;
  const char* id;  // as ReadSocketCommand gives it back: JSON text
  Json expected;
};

TEST(SocketAnswer, IsTheHttpAnswerWithItsIdAndStatus) {
  const ApiAnswer refused = ErrorAnswer(409, "refused", "Set Error.");
  // The id is spliced in as JSON, not as text: 7 stays a number and "seven" keeps its quotes in
  // the source. The lone brace cannot be parsed, and the answer must then still be a valid object,
  // with a null id.
  const SocketCase cases[] = {
      {"a_number", "7", 7},
      {"a_text", R"("seven")", "seven"},
      {"an_object", R"({"n":7})", Json{{"n", 7}}},
      {"none", "null", nullptr},
      {"unreadable", "{", nullptr},
  };
  for (const SocketCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Json body = Json::parse(SocketAnswer(c.id, refused), nullptr, false);
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body["id"], c.expected);
    EXPECT_EQ(body["status"], 409);
    EXPECT_EQ(body["error"], "refused");
    EXPECT_EQ(body["message"], "Set Error.");
  }
}

}  // namespace
