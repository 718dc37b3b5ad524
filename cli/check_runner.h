// The parts of the check run, for its own files only: the runner and its
// rows (check_run.cpp), one exchange as a check sees it and the one place
// that asks the console (check_exchange.cpp), the read passes
// (check_read.cpp), the write passes (check_write.cpp) and putting the
// switcher back (check_restore.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cli/check_run.h"
#include "console/destinations.h"
#include "console/traffic.h"
#include "protocol/frame.h"
#include "protocol/reply_decoder.h"
#include "protocol/requests.h"

// The check names a destination by its index in the console's table
// (kDestinations): PGM, PST, Aux1, Aux2, as a Get All reply lists them.
constexpr int kPgm = static_cast<int>(Destination::Pgm);
constexpr int kPst = static_cast<int>(Destination::Pst);

// The lock bits of all four.
std::uint8_t AllLocks();

// A channel for each destination, by index.
using Sources = std::array<std::uint8_t, kDestinationCount>;

// What the switcher holds of what a check may change.
struct SwitcherSnapshot {
  Sources source{};
  std::uint8_t bypass = 0;
  std::uint8_t locks = 0;
};

// "PGM Aux1", or "none".
std::string LockText(std::uint8_t mask);
// "PGM 1, PST 2, Aux1 3, Aux2 4, bypass off, locks none".
std::string SnapshotText(const SwitcherSnapshot& s);
// A channel for each destination, all different, none where the
// destination already is; `seed` varies them from pass to pass.
Sources PickChannels(const Sources& current, int seed);

// One thing the check asks of the console, with the values its operation
// takes and the length of the reply it is due. CheckRunner::Ask alone
// turns it into the console's calls.
struct ConsoleAsk {
  enum class What { kQuery, kSetCrosspoint, kTake, kTakeAll, kSetBypass, kSetLock, kSetAllLocks, kCancelAllLocks };

  What what = What::kQuery;
  const OperationEntry* query = nullptr;         // kQuery: the query's button
  std::uint32_t replyLength = REPLY_LEN_ANSWER;  // a query's report; an answer to a set
  int destination = 0;                           // kSetCrosspoint, kSetLock
  Sources sources{};  // kSetCrosspoint: at `destination`; kTake: PGM's and PST's; kTakeAll: all four
  bool on = false;    // kSetBypass, kSetLock

  // The query called `operation` ("get-all"), its reply `replyLength` long.
  static ConsoleAsk Query(const char* operation, std::uint32_t replyLength) {
    return {What::kQuery, FindOperation(operation), replyLength};
  }
  // The destination's own Get.
  static ConsoleAsk GetOne(int destination) {
    return {What::kQuery, FindControlOperation(kDestinations[destination].getControl), REPLY_LEN_CROSSPOINT_ONE};
  }
  static ConsoleAsk SetCrosspoint(int destination, std::uint8_t source) {
    ConsoleAsk ask{What::kSetCrosspoint, nullptr, REPLY_LEN_ANSWER, destination};
    ask.sources[destination] = source;
    return ask;
  }
  static ConsoleAsk Take(std::uint8_t pgm, std::uint8_t pst) {
    ConsoleAsk ask{What::kTake};
    ask.sources[kPgm] = pgm;
    ask.sources[kPst] = pst;
    return ask;
  }
  static ConsoleAsk TakeAll(const Sources& sources) { return {What::kTakeAll, nullptr, REPLY_LEN_ANSWER, 0, sources}; }
  static ConsoleAsk SetBypass(bool on) { return {What::kSetBypass, nullptr, REPLY_LEN_ANSWER, 0, {}, on}; }
  static ConsoleAsk SetLock(int destination, bool on) {
    return {What::kSetLock, nullptr, REPLY_LEN_ANSWER, destination, {}, on};
  }
  static ConsoleAsk SetAllLocks() { return {What::kSetAllLocks}; }
  static ConsoleAsk CancelAllLocks() { return {What::kCancelAllLocks}; }
};

// One exchange as a check sees it.
struct CheckExchange {
  bool sent = false;      // false: the run had stopped or the switcher was gone
  bool complete = false;  // as many bytes as the reply has
  bool accepted = false;  // ACK_BYTE, whatever came behind it
  bool decoded = false;   // a report of the kind expected, whatever came behind it
  bool refused = false;   // NAK_BYTE
  bool readBack = false;  // reads back what the exchange before it set
  ReplyInfo info{REPLY_NONE, {}};
  std::vector<std::string> problems;
  double latencyMs = 0;
};

class CheckRunner : public TrafficObserver {
 public:
  CheckRunner(Console& console, CliView& view, const CheckSettings& settings, const CheckStop& stop,
              const CheckProgress& progress, CheckReport& report);
  ~CheckRunner() override;

  void OnTrafficRecord(const TrafficRecord& record) override;
  // Bytes the next exchange found on the line before its purge: they came
  // after the check's own wait behind the reply (a USB adapter's latency
  // timer holds bytes back), and count against the exchange they followed.
  void OnTrafficLate(const TrafficRecord&, const TrafficBytes& bytes) override;

  void Run();

 private:
  // The write checks' rows, made when the write passes begin.
  struct WriteRows {
    CheckRow* cancelAll;
    CheckRow* set[kDestinationCount];
    CheckRow* take;
    CheckRow* takeAll;
    CheckRow* bypass;
    CheckRow* lock[kDestinationCount];
    CheckRow* setAll;
    CheckRow* lockedSet;
  };
  using Verify = std::function<std::string(const ReplyInfo&)>;
  using VerifyOnOff = std::function<std::string(const ReplyInfo&, bool on)>;

  // The console, reached from here alone (check_exchange.cpp).
  // Runs the operation `ask` names and returns the console's message.
  std::string Ask(const ConsoleAsk& ask);
  // The label of the button that does what `ask` asks: "PGM Set".
  static const char* Label(const ConsoleAsk& ask);
  // Waits `us` for bytes behind the last reply and returns them.
  TrafficBytes BytesAfterReply(std::uint32_t us);
  // The platform's text of the port's last error.
  std::string PortErrorText();

  // One exchange: `ask`, and its reply judged.
  CheckExchange RunExchange(const ConsoleAsk& ask);
  // An exchange that got no byte back: why, and whether to give up.
  void NoReply(CheckExchange& ex, const TrafficRecord& r);
  // Bytes behind a complete reply, looked for during kLateWaitUs.
  void LookBehindReply(CheckExchange& ex);
  bool Halted() const { return gone_ || stop_.requested(); }
  void GiveUp(const std::string& last);
  void Progress() {
    if (progress_) progress_(phase_, pass_, settings_.repeat, exchanges_);
  }

  // The rows (check_run.cpp).
  CheckRow& AddRow(const std::string& name, const char* group, std::size_t requestBytes, std::uint32_t replyLength);
  void AddWriteRows();
  // Adds a run to `row` from the exchanges that made it; false if not run.
  bool Count(CheckRow& row, std::int64_t startUs, std::initializer_list<const CheckExchange*> exchanges,
             const std::vector<std::string>& more = {});
  void FinishRows();
  // Late bytes found from here on count against no check.
  void ForgetLastRun() {
    lastRow_ = nullptr;
    uncounted_ = 0;
    lateInRun_.clear();
  }
  // The write passes between the state saved and the state put back.
  void RunWrites(CheckRow& saveRow);

  // Reading (check_read.cpp).
  std::vector<CheckRow*> AddReadRows();
  void ReadPass(int pass, std::vector<CheckRow*>& rows, CheckRow& agreement);
  std::optional<SwitcherSnapshot> ReadState(std::string& problem);

  // Writing (check_write.cpp).
  void WritePass(int pass);
  void SetEachDestination(int pass);
  void TakeBuses();
  void TakeAllTo(int pass);
  void BypassOnAndOff();
  void LockEachDestination();
  void SetOnLockedPgm(int pass);
  // A set (or lock) and its read back, verified by `verify`.
  void SetAndReadBack(CheckRow& row, const ConsoleAsk& set, const ConsoleAsk& read, const Verify& verify);
  // A set of `on` and then of its opposite, each set read back: one run.
  void SetOnAndOff(CheckRow& row, const std::function<ConsoleAsk(bool on)>& set, const ConsoleAsk& read,
                   const VerifyOnOff& verify);
  // Read-back checks that keep `known_` up to date.
  Verify CrosspointsAre(const Sources& want);
  Verify LocksAre(std::uint8_t mask, std::uint8_t want, const std::string& what);

  // Putting the switcher back (check_restore.cpp).
  void Restore(const SwitcherSnapshot& saved);
  void PutBack(const SwitcherSnapshot& now, const SwitcherSnapshot& saved);
  void CompareRestored(CheckRow& row, const std::optional<SwitcherSnapshot>& now, const std::string& problem,
                       const SwitcherSnapshot& saved);

  Console& console_;
  CliView& view_;
  const CheckSettings& settings_;
  const CheckStop& stop_;
  const CheckProgress& progress_;
  CheckReport& report_;

  TrafficRecord last_;
  int exchanges_ = 0;
  // Where late bytes go: the run being made (exchanges not yet counted),
  // or the last run counted.
  int uncounted_ = 0;
  std::vector<std::string> lateInRun_;
  CheckRow* lastRow_ = nullptr;
  bool lastRunFailed_ = false;
  bool waitingAfterReply_ = false;
  bool stoppedEarly_ = false;  // a stop ended the checks before the restore
  bool answeredOnce_ = false;
  int failedInARow_ = 0;
  bool gone_ = false;
  std::string goneWhy_;
  const char* phase_ = "read";
  int pass_ = 0;
  SwitcherSnapshot known_;
  WriteRows writeRows_{};
};
