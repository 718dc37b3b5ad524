// The outcome table as the API serves it to the panel (GET /api/outcomes),
// against the words the panel has always shown of a failed command, and
// the answers built from the same table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "service/http/api_json.h"

namespace {

using Json = nlohmann::json;

TEST(OutcomesAnswer, GivesEveryStatusItsWordsAndHttpStatus) {
  const ApiAnswer answer = OutcomesAnswer();
  EXPECT_EQ(answer.status, 200);
  const Json body = Json::parse(answer.body);
  ASSERT_TRUE(body["outcomes"].is_array());
  std::map<std::string, Json> byWord;
  for (const Json& row : body["outcomes"]) byWord[row["word"].get<std::string>()] = row;
  const std::map<std::string, Json> expected = {
      {"accepted", {{"word", "accepted"}, {"error", "accepted"}, {"http_status", 200}, {"failure", ""}}},
      {"refused", {{"word", "refused"}, {"error", "refused"}, {"http_status", 409}, {"failure", "refused"}}},
      {"no-reply", {{"word", "no-reply"}, {"error", "no-reply"}, {"http_status", 504}, {"failure", "no reply"}}},
      {"line-down", {{"word", "line-down"}, {"error", "line-down"}, {"http_status", 503}, {"failure", "not sent"}}},
      {"invalid", {{"word", "invalid"}, {"error", "bad-request"}, {"http_status", 400}, {"failure", "not sent"}}},
      {"bad-reply", {{"word", "bad-reply"}, {"error", "bad-reply"}, {"http_status", 502}, {"failure", "bad reply"}}},
      {"stopping", {{"word", "stopping"}, {"error", "stopping"}, {"http_status", 503}, {"failure", "not sent"}}},
      {"busy", {{"word", "busy"}, {"error", "busy"}, {"http_status", 503}, {"failure", "not sent"}}},
      {"not-saved", {{"word", "not-saved"}, {"error", "not-saved"}, {"http_status", 500}, {"failure", "not saved"}}},
  };
  EXPECT_EQ(byWord, expected);
  EXPECT_EQ(body["outcomes"].size(), expected.size());
}

// The panel looks a failure's words up by the answer's HTTP status: one
// status never means two different things to it.
TEST(OutcomesAnswer, AnHttpStatusHasOneFailureWord) {
  std::map<int, std::string> byStatus;
  for (const Json& row : Json::parse(OutcomesAnswer().body)["outcomes"]) {
    const auto [it, added] = byStatus.emplace(row["http_status"].get<int>(), row["failure"].get<std::string>());
    EXPECT_EQ(it->second, row["failure"].get<std::string>()) << row;
  }
}

TEST(OutcomeAnswer, IsTheRowsStatusAndErrorWordWithTheMessage) {
  const ApiAnswer answer = OutcomeAnswer(CommandStatus::Busy, "too many subscribers (128)");
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(Json::parse(answer.body), (Json{{"error", "busy"}, {"message", "too many subscribers (128)"}}));
}

}  // namespace
