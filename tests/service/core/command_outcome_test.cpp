// The outcome table against the words the service's users were promised:
// the text port's "ER <word>", the API's status and "error" (README's API
// section), and what the panel tells the operator of a failure.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "service/core/command_outcome.h"

namespace {

// Pins what OutcomeOf gives for each status listed here. The expected values are spelled out as
// literals, so a changed word or code fails a test instead of passing unnoticed to clients. One
// test compares a row field by field, the other looks across the rows for a repeated word. A new
// status is covered only once it has a row.
struct Case {
  const char* name;
  CommandStatus status;
  const char* word;
  const char* apiError;
  int httpStatus;
  const char* failure;
};

// Only Invalid has an API error that differs from its text word. LineDown, Stopping and Busy share
// 503, so a client tells them apart by the error, not by the code.
const Case kCases[] = {
    {"accepted", CommandStatus::Accepted, "accepted", "accepted", 200, ""},
    {"refused_is_a_conflict", CommandStatus::Refused, "refused", "refused", 409, "refused"},
    {"no_reply_is_a_gateway_time_out", CommandStatus::NoReply, "no-reply", "no-reply", 504, "no reply"},
    {"line_down_is_unavailable", CommandStatus::LineDown, "line-down", "line-down", 503, "not sent"},
    {"invalid_is_a_bad_request", CommandStatus::Invalid, "invalid", "bad-request", 400, "not sent"},
    {"bad_reply_is_a_bad_gateway", CommandStatus::BadReply, "bad-reply", "bad-reply", 502, "bad reply"},
    {"stopping_is_unavailable", CommandStatus::Stopping, "stopping", "stopping", 503, "not sent"},
    {"busy_is_unavailable", CommandStatus::Busy, "busy", "busy", 503, "not sent"},
    {"not_saved_is_a_server_error", CommandStatus::NotSaved, "not-saved", "not-saved", 500, "not saved"},
};

class CommandOutcomeTest : public testing::TestWithParam<Case> {};

TEST_P(CommandOutcomeTest, GivesEachFrontEndItsWords) {
  const Case& c = GetParam();
  const CommandOutcome& outcome = OutcomeOf(c.status);
  // Catches a lookup that lands on another status's row.
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_STREQ(outcome.word, c.word);
  EXPECT_STREQ(outcome.apiError, c.apiError);
  EXPECT_EQ(outcome.httpStatus, c.httpStatus);
  EXPECT_STREQ(outcome.failure, c.failure);
}

INSTANTIATE_TEST_SUITE_P(Statuses, CommandOutcomeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CommandOutcome, NoTwoStatusesShareATextWord) {
  std::set<std::string> words;
  for (const Case& c : kCases) words.insert(OutcomeOf(c.status).word);
  // The set drops duplicates, so nine rows must leave nine words; two statuses sharing one would
  // leave eight.
  EXPECT_EQ(words.size(), sizeof kCases / sizeof kCases[0]);
}

}  // namespace
