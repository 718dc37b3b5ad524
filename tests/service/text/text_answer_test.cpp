// The text port's answer to a command and its STATE line, as README's text
// port section gives them: "OK" with the state's words, or "ER <word>:"
// with the console's message.
#include <gtest/gtest.h>

#include <string>

#include "service/text/text_commands.h"

namespace {

// The state's words themselves are StateWords' (text_commands_test.cpp).
SwitcherState UpState() {
  // Only these fields are set; the rest keep SwitcherState's own defaults. Each call builds a new
  // state, so a test may change its copy freely.
  SwitcherState state;
  state.seq = 42;
  state.line = LineCondition::Up;
  state.crosspoints[0] = 7;
  return state;
}

// The result carries a message as well, and the exact match shows that it is left out when the
// command was accepted: the answer is "OK " and the state's words alone.
TEST(TextAnswer, AnAcceptedCommandIsAnsweredWithTheStateReadBack) {
  CommandResult result;
  result.status = CommandStatus::Accepted;
  result.message = "Set Succeed.";
  result.state = UpState();
  EXPECT_EQ(TextAnswer(result), "OK " + StateWords(result.state));
}

// A status other than Accepted, and the whole answer expected for it.
struct Case {
  CommandStatus status;
  const char* answer;
};

class TextAnswerFailure : public testing::TestWithParam<Case> {};

// The same message goes in for each status, so the rows differ only in the word after "ER". The
// result's state is left at its defaults and must not show in the answer.
TEST_P(TextAnswerFailure, NamesTheOutcomeThenGivesTheMessage) {
  CommandResult result;
  result.status = GetParam().status;
  result.message = "the message";
  EXPECT_EQ(TextAnswer(result), GetParam().answer);
}

// The word for a status is in small letters with a hyphen between its parts: NoReply gives
// "no-reply". Clients can tell outcomes apart by it, so a changed word here changes what they
// read. Accepted has no row, as its answer takes the other form.
INSTANTIATE_TEST_SUITE_P(Statuses, TextAnswerFailure,
                         testing::Values(Case{CommandStatus::Refused, "ER refused: the message"},
                                         Case{CommandStatus::NoReply, "ER no-reply: the message"},
                                         Case{CommandStatus::LineDown, "ER line-down: the message"},
                                         Case{CommandStatus::Invalid, "ER invalid: the message"},
                                         Case{CommandStatus::BadReply, "ER bad-reply: the message"},
                                         Case{CommandStatus::Stopping, "ER stopping: the message"},
                                         Case{CommandStatus::Busy, "ER busy: the message"}));

// The line ends in CR LF, which StateWords does not add itself; StateLine puts it on along with
// the leading "STATE ".
TEST(StateLine, IsTheStatesWordsAsOneCrLfLine) {
  EXPECT_EQ(StateLine(UpState()), "STATE " + StateWords(UpState()) + "\r\n");
}

// With the line down, the reason follows the other words in quotes. The fields not set here show
// their defaults: channel 0 for each destination, bypass off, and "none" for empty lists.
TEST(StateLine, ALineNotUpSaysWhy) {
  SwitcherState state;
  state.seq = 3;
  state.line = LineCondition::Down;
  state.reason = "the port cannot open";
  EXPECT_EQ(StateLine(state),
            "STATE seq=3 line=down pgm=0 pst=0 aux1=0 aux2=0 bypass=off locks=none attach=none "
            "reason=\"the port cannot open\"\r\n");
}

}  // namespace
