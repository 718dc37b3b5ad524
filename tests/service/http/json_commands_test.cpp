// The JSON readers of HTTP bodies and WebSocket messages: a name given
// twice in one object makes the text ambiguous (parsers keep the first or
// the last), so it is refused, never read one way or the other.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "service/http/json_commands.h"

namespace {

struct BodyCase {
  const char* name;
  const char* route;
  const char* body;
  const char* error;  // the message, or nullptr for a command
};

// A repeat is the same spelling within one object, at any depth and even with equal values. The
// nested row also has the unknown field "x", yet the repeat is what gets reported, so that check
// comes before the one for field names. Bad syntax in turn wins over a repeat.
const BodyCase kBodyCases[] = {
    {"one_of_each", "crosspoint", R"({"dest":"pst","source":6})", nullptr},
    {"dest_twice", "crosspoint", R"({"dest":"pgm","dest":"pst","source":6})", "the body gives a field twice"},
    {"same_value_twice", "bypass", R"({"on":true,"on":true})", "the body gives a field twice"},
    {"twice_in_a_nested_object", "bypass", R"({"on":true,"x":{"a":1,"a":2}})", "the body gives a field twice"},
    {"same_name_in_two_objects_is_no_repeat", "take", R"({"pgm":1,"pst":{"pgm":1}})",
     "\"pst\" must be an integer from 1 to 18"},
    {"names_differing_in_case_are_two", "bypass", R"({"on":true,"ON":true})", "unknown field \"ON\" for bypass"},
    {"repeat_after_bad_json_is_bad_json", "bypass", R"({"on":true,"on")", "the body is not valid JSON"},
};

TEST(JsonCommands, ABodyThatGivesAFieldTwiceIsRefused) {
  for (const BodyCase& c : kBodyCases) {
    // Names the row in any failure. A failed ASSERT below ends the whole test, so the rows after
    // it are not run.
    SCOPED_TRACE(c.name);
    const auto read = ReadJsonCommand(c.route, c.body);
    if (c.error == nullptr) {
      EXPECT_TRUE(std::holds_alternative<Command>(read));
    } else {
      ASSERT_TRUE(std::holds_alternative<CommandError>(read));
      EXPECT_EQ(std::get<CommandError>(read).message, c.error);
    }
  }
}

// The message with each name once is read first, to show that the refusals below come from the
// repeat and not from the other fields.
TEST(JsonCommands, ASocketMessageThatGivesAFieldTwiceIsRefused) {
  std::string id;
  const auto once = ReadSocketCommand(R"({"id":4,"command":"crosspoint","dest":"pst","source":6})", id);
  ASSERT_TRUE(std::holds_alternative<Command>(once));
  EXPECT_EQ(std::get<Command>(once).dest, 1);
  // The second message repeats "command" itself, where keeping the first or the last would choose
  // between two different routes.
  for (const char* message : {R"({"id":4,"command":"crosspoint","dest":"pgm","dest":"pst","source":6})",
                              R"({"id":4,"command":"bypass","command":"crosspoint","on":true})"}) {
    SCOPED_TRACE(message);
    const auto twice = ReadSocketCommand(message, id);
    ASSERT_TRUE(std::holds_alternative<CommandError>(twice));
    EXPECT_EQ(std::get<CommandError>(twice).message, "the message gives a field twice");
  }
}

// ReadTokenMessage has no error to return, so a repeat gives the empty string. That holds even
// when both values agree.
TEST(JsonCommands, ATokenGivenTwiceIsNoToken) {
  EXPECT_EQ(ReadTokenMessage(R"({"token":"abc"})"), "abc");
  EXPECT_EQ(ReadTokenMessage(R"({"token":"abc","token":"abc"})"), "");
  EXPECT_EQ(ReadTokenMessage(R"({"token":"wrong","token":"abc"})"), "");
}

}  // namespace
