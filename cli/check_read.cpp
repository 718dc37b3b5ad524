// The read checks: every query once a pass, each a row of its own, and Get
// All against the single gets of the same pass; and the state read to be
// saved and put back.
#include <array>

#include "cli/check_runner.h"
#include "platform/clock.h"
#include "protocol/requests.h"

namespace {

// The queries, each a check of its own; the report each is due is in the
// console's table of operations. `slot` is the destination a
// single-destination query reports (for the agreement check), or -1.
struct QueryCase {
  const char* operation;
  std::size_t requestLength;
  std::uint32_t replyLength;
  int slot;
};

constexpr std::size_t kCrosspointQueryLength = 8;
constexpr std::size_t kStatusQueryLength = 6;

const QueryCase kQueries[] = {
    {"get-all", kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ALL, -1},
    {"get-pgm", kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ONE, 0},
    {"get-pst", kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ONE, 1},
    {"get-aux1", kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ONE, 2},
    {"get-aux2", kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ONE, 3},
    {"new-get-aux1", kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ONE, 2},
    {"new-get-aux2", kCrosspointQueryLength, REPLY_LEN_CROSSPOINT_ONE, 3},
    {"get-bypass", kStatusQueryLength, REPLY_LEN_BYPASS, -1},
    {"get-dest-locks", kStatusQueryLength, REPLY_LEN_DEST_LOCK, -1},
    {"get-aux-attach", kStatusQueryLength, REPLY_LEN_AUX_ATTACH, -1},
};

constexpr std::size_t kQueryCount = sizeof kQueries / sizeof kQueries[0];

ConsoleAsk QueryOf(const QueryCase& q) { return ConsoleAsk::Query(q.operation, q.replyLength); }

}  // namespace

std::vector<CheckRow*> CheckRunner::AddReadRows() {
  std::vector<CheckRow*> rows;
  for (const auto& q : kQueries) {
    rows.push_back(&AddRow(Label(QueryOf(q)), "read", q.requestLength, q.replyLength));
  }
  return rows;
}

void CheckRunner::ReadPass(int pass, std::vector<CheckRow*>& rows, CheckRow& agreement) {
  pass_ = pass;
  std::array<std::optional<ReplyInfo>, kQueryCount> answers;
  for (std::size_t q = 0; q < kQueryCount; ++q) {
    const std::int64_t start = MonotonicUs();
    const CheckExchange ex = RunExchange(QueryOf(kQueries[q]));
    if (Count(*rows[q], start, {&ex}) && ex.decoded) answers[q] = ex.info;
  }
  // Get All against the single gets of the same pass.
  const std::int64_t start = MonotonicUs();
  if (!answers[0]) return;
  std::vector<std::string> differences;
  bool compared = false;
  for (std::size_t q = 1; q < kQueryCount; ++q) {
    const int slot = kQueries[q].slot;
    if (slot < 0 || !answers[q]) continue;
    compared = true;
    const std::uint8_t all = answers[0]->data[slot], one = answers[q]->data[slot];
    if (all != one) {
      differences.push_back("Get All says " + std::string(kDestinations[slot].label) + " " +
                            std::to_string(all) + ", " + Label(QueryOf(kQueries[q])) + " says " + std::to_string(one));
    }
  }
  if (!compared) return;
  ++agreement.runs;
  for (const auto& d : differences) agreement.Problem(d);
  if (!differences.empty()) ++agreement.failures;
  agreement.timeUs += MonotonicUs() - start;
}

std::optional<SwitcherSnapshot> CheckRunner::ReadState(std::string& problem) {
  SwitcherSnapshot s;
  const CheckExchange all = RunExchange(ConsoleAsk::Query("get-all", REPLY_LEN_CROSSPOINT_ALL));
  const CheckExchange bypass =
      all.decoded ? RunExchange(ConsoleAsk::Query("get-bypass", REPLY_LEN_BYPASS)) : CheckExchange{};
  const CheckExchange locks =
      bypass.decoded ? RunExchange(ConsoleAsk::Query("get-dest-locks", REPLY_LEN_DEST_LOCK)) : CheckExchange{};
  for (const CheckExchange* ex : {&all, &bypass, &locks}) {
    if (ex->decoded) continue;
    if (!ex->problems.empty()) {
      problem = ex->problems.front();
    } else {
      problem = stop_.requested() ? "stopped" : gone_ ? goneWhy_ : "not run";
    }
    return std::nullopt;
  }
  for (int d = 0; d < kDestinationCount; ++d) s.source[d] = all.info.data[d];
  s.bypass = bypass.info.data[0];
  s.locks = locks.info.data[0];
  return s;
}
