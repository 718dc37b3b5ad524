// The API's answers to a command as README's API section gives them: the
// HTTP status, "error" and "message", and what the panel shows of a
// failure ("failure").
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "service/http/api_json.h"

namespace {

struct Case {
  const char* name;
  CommandStatus status;
  int httpStatus;
  const char* error;
  const char* failure;
};

const Case kFailures[] = {
    {"refused", CommandStatus::Refused, 409, "refused", "refused"},
    {"no_reply", CommandStatus::NoReply, 504, "no-reply", "no reply"},
    {"line_down", CommandStatus::LineDown, 503, "line-down", "not sent"},
    {"invalid", CommandStatus::Invalid, 400, "bad-request", "not sent"},
    {"bad_reply", CommandStatus::BadReply, 502, "bad-reply", "bad reply"},
    {"stopping", CommandStatus::Stopping, 503, "stopping", "not sent"},
    {"busy", CommandStatus::Busy, 503, "busy", "not sent"},
};

class CommandAnswerFailure : public testing::TestWithParam<Case> {};

TEST_P(CommandAnswerFailure, CarriesItsStatusWordsAndTheConsolesMessage) {
  const Case& c = GetParam();
  CommandResult result;
  result.status = c.status;
  result.message = "读取数据失败！";
  const ApiAnswer answer = CommandAnswer(result);
  EXPECT_EQ(answer.status, c.httpStatus);
  const auto body = nlohmann::json::parse(answer.body);
  EXPECT_EQ(body["error"], c.error);
  EXPECT_EQ(body["failure"], c.failure);
  EXPECT_EQ(body["message"], "读取数据失败！");
  EXPECT_FALSE(body.contains("state"));
  EXPECT_FALSE(body.contains("result"));
}

INSTANTIATE_TEST_SUITE_P(Statuses, CommandAnswerFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CommandAnswer, AnAcceptedCommandGivesTheConsolesMessageAndTheStateReadBack) {
  CommandResult result;
  result.status = CommandStatus::Accepted;
  result.message = "Set Succeed.";
  result.state.seq = 12;
  result.state.line = LineCondition::Up;
  result.state.crosspoints[0] = 8;
  result.state.locks[2] = true;
  const ApiAnswer answer = CommandAnswer(result);
  EXPECT_EQ(answer.status, 200);
  const auto body = nlohmann::json::parse(answer.body);
  EXPECT_EQ(body["result"], "accepted");
  EXPECT_EQ(body["message"], "Set Succeed.");
  EXPECT_FALSE(body.contains("error"));
  EXPECT_FALSE(body.contains("failure"));
  EXPECT_EQ(body["state"]["seq"], 12);
  EXPECT_EQ(body["state"]["line"]["state"], "up");
  EXPECT_EQ(body["state"]["crosspoints"]["pgm"], 8);
  EXPECT_EQ(body["state"]["locks"]["aux1"], true);
  EXPECT_EQ(body["state"], nlohmann::json::parse(StateJson(result.state)));
}

TEST(CommandAnswer, ABodyTheReaderRefusedNamesItsFieldAndWasNotSent) {
  const ApiAnswer answer = BadCommandAnswer(CommandError{"source", "the channel is 1 to 18"});
  EXPECT_EQ(answer.status, 400);
  const auto body = nlohmann::json::parse(answer.body);
  EXPECT_EQ(body["error"], "bad-request");
  EXPECT_EQ(body["field"], "source");
  EXPECT_EQ(body["failure"], "not sent");
}

TEST(CommandAnswer, AnErrorThatIsNoCommandsOutcomeSaysNothingOfAFailure) {
  const auto body = nlohmann::json::parse(ErrorAnswer(403, "forbidden-host", "no").body);
  EXPECT_FALSE(body.contains("failure"));
}

TEST(CommandAnswer, TheWebSocketsAnswerAddsTheIdAndTheStatus) {
  CommandResult result;
  result.status = CommandStatus::NoReply;
  result.message = "no reply";
  const auto body = nlohmann::json::parse(SocketAnswer("\"a\"", CommandAnswer(result)));
  EXPECT_EQ(body["id"], "a");
  EXPECT_EQ(body["status"], 504);
  EXPECT_EQ(body["error"], "no-reply");
}

}  // namespace
