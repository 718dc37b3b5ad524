// The runner and its rows: the read checks, then with sets allowed the
// state saved, the write passes and the state put back, every row
// finished with its latency against the limit.
#include "cli/check_run.h"

#include <algorithm>

#include "cli/check_runner.h"
#include "platform/clock.h"
#include "protocol/decimal_text.h"
#include "protocol/requests.h"

// Built from the destination table, so the mask covers just the lock bits the console can set.
// Callers use it to leave other bits of a lock byte out of a comparison.
std::uint8_t AllLocks() {
  std::uint8_t mask = 0;
  for (const DestinationEntry& destination : kDestinations) mask |= destination.mask;
  return mask;
}

// Bits that belong to no destination are passed over, so a byte holding only such bits reads
// "none".
std::string LockText(std::uint8_t mask) {
  std::string text;
  for (const DestinationEntry& destination : kDestinations) {
    if (mask & destination.mask) text += std::string(text.empty() ? "" : " ") + destination.label;
  }
  return text.empty() ? "none" : text;
}

std::string SnapshotText(const SwitcherSnapshot& s) {
  std::string text;
  for (int d = 0; d < kDestinationCount; ++d) {
    text += std::string(kDestinations[d].label) + " " + std::to_string(s.source[d]) + ", ";
  }
  return text + "bypass " + (s.bypass ? "on" : "off") + ", locks " + LockText(s.locks);
}

CheckRunner::CheckRunner(Console& console, CliView& view, const CheckSettings& settings, const CheckStop& stop,
                         const CheckProgress& progress, CheckReport& report)
    : console_(console), view_(view), settings_(settings), stop_(stop), progress_(progress), report_(report) {
  // From here on the console's traffic calls back into this object, so the console, like the
  // settings, stop, progress and report held by reference, must outlive the runner.
  console_.Traffic().AddObserver(this);
}

CheckRunner::~CheckRunner() { console_.Traffic().RemoveObserver(this); }

void CheckRunner::Run() {
  // These row pointers stay good while later rows are added, because a deque's push_back moves no
  // element.
  std::vector<CheckRow*> queryRows = AddReadRows();
  CheckRow& agreement = AddRow("Agreement", "read", 0, 0);
  for (int pass = 1; pass <= settings_.repeat && !Halted(); ++pass) ReadPass(pass, queryRows, agreement);

  // Entered even after a halt, so that the write rows still appear in the report, marked as
  // skipped.
  if (settings_.write) {
    phase_ = "write";
    CheckRow& saveRow = AddRow("State saved", "write", 0, 0);
    AddWriteRows();
    RunWrites(saveRow);
  }
  if (!goneWhy_.empty()) report_.notes.push_back(goneWhy_ + "; the checks after that were not run");
  FinishRows();
}

void CheckRunner::RunWrites(CheckRow& saveRow) {
  std::string problem;
  const std::int64_t start = MonotonicUs();
  // When already halted, `problem` stays empty and neither branch below applies; the row keeps 0
  // runs and FinishRows marks it skipped.
  const auto saved = Halted() ? std::nullopt : ReadState(problem);
  if (saved) {
    ++saveRow.runs;
    saveRow.timeUs = MonotonicUs() - start;
    known_ = *saved;
    // Bytes left over from reading the state must not count against the last read check.
    ForgetLastRun();
    for (int pass = 1; pass <= settings_.repeat && !Halted(); ++pass) WritePass(pass);
    // Runs even if a stop or a silent switcher ended the passes, since sets may already have gone
    // out.
    Restore(*saved);
  } else if (problem == "stopped") {
    saveRow.skipReason = "stopped before the state was read, so nothing was set";
  } else if (!problem.empty()) {
    ++saveRow.runs;
    ++saveRow.failures;
    saveRow.Problem("could not read the state to put back, so nothing was set: " + problem);
  }
}

void CheckRunner::AddWriteRows() {
  WriteRows& w = writeRows_;
  const auto add = [this](const ConsoleAsk& ask, const Request& request) {
    return &AddRow(Label(ask), "write", request.frame.size(), 1);
  };
  // The values in these asks and requests are never sent: the ask supplies the label, the request
  // its frame size for the wire time.
  w.cancelAll = add(ConsoleAsk::CancelAllLocks(), REQ_CANCEL_ALL_LOCKS());
  for (int d = 0; d < kDestinationCount; ++d) w.set[d] = add(ConsoleAsk::SetCrosspoint(d, 1), REQ_SET_CROSSPOINT(1, 1));
  w.take = add(ConsoleAsk::Take(1, 2), REQ_TAKE(1, 2));
  w.takeAll = add(ConsoleAsk::TakeAll({1, 2, 3, 4}), REQ_TAKE_ALL(1, 2, 3, 4));
  w.bypass = add(ConsoleAsk::SetBypass(true), REQ_SET_BYPASS(true));
  for (int d = 0; d < kDestinationCount; ++d) w.lock[d] = add(ConsoleAsk::SetLock(d, true), REQ_SET_DEST_LOCK(1, true));
  w.setAll = add(ConsoleAsk::SetAllLocks(), REQ_SET_ALL_LOCKS());
  w.lockedSet = &AddRow("Set on a locked PGM", "write", REQ_SET_CROSSPOINT(1, 1).frame.size(), 1);
  w.lockedSet->findingCheck = true;
}

CheckRow& CheckRunner::AddRow(const std::string& name, const char* group, std::size_t requestBytes,
                              std::uint32_t replyLength) {
  CheckRow row;
  row.name = name;
  row.group = group;
  // A wire time of 0 also keeps the row out of the latency figures and the limit check.
  row.wireMs = requestBytes > 0 ? WireTimeMs(requestBytes + replyLength) : 0;
  report_.rows.push_back(row);
  return report_.rows.back();
}

bool CheckRunner::Count(CheckRow& row, std::int64_t startUs, std::initializer_list<const CheckExchange*> exchanges,
                        const std::vector<std::string>& more) {
  // The first exchange decides whether there was a run at all. If it was never sent, the row's
  // counts stay as they were.
  const CheckExchange& first = **exchanges.begin();
  if (!first.sent) {
    row.skipped = true;
    return false;
  }
  ++row.runs;
  // Only the first exchange is timed, because the row's wire time is that of its request and
  // reply, not of the read back.
  if (first.complete && row.wireMs > 0) row.latenciesMs.push_back(first.latencyMs);
  // Each problem counts once in a run, however many of its exchanges had it.
  std::vector<std::string> problems;
  const auto add = [&problems](const std::string& text) {
    if (std::find(problems.begin(), problems.end(), text) == problems.end()) problems.push_back(text);
  };
  for (const CheckExchange* ex : exchanges) {
    // The prefix keeps a fault of the read back apart from the same fault in the set, so both are
    // listed.
    for (const auto& problem : ex->problems) add(ex->readBack ? "read back: " + problem : problem);
    // A read back that was never sent leaves the run unfinished.
    if (!ex->sent) row.skipped = true;
  }
  for (const auto& problem : more) add(problem);
  for (const auto& problem : lateInRun_) add(problem);
  for (const auto& problem : problems) row.Problem(problem);
  // One failure per run, however many problems: two problems in one run give failures 1 and two
  // entries of 1.
  if (!problems.empty()) ++row.failures;
  // The run is now counted, so bytes that turn up later are charged to this row.
  lastRow_ = &row;
  lastRunFailed_ = !problems.empty();
  uncounted_ = 0;
  lateInRun_.clear();
  row.timeUs += MonotonicUs() - startUs;
  return true;
}

void CheckRunner::FinishRows() {
  // Restore holds the stop off, after which requested() may no longer tell of it; stoppedEarly_
  // remembers.
  const bool stopped = stop_.requested() || stoppedEarly_;
  for (CheckRow& row : report_.rows) {
    if (row.runs == 0) row.skipped = true;
    // A reason given earlier, such as "PGM could not be locked", is kept.
    if (row.skipped && row.skipReason.empty() && stopped) row.skipReason = "stopped";
    if (row.latenciesMs.empty() || row.wireMs <= 0) continue;
    const LatencyFigures f = ComputeLatency(row.latenciesMs);
    // The limit applies to the time beyond the wire time: with a limit of 50, a median of 60 ms
    // over a wire time of 4 ms is 56 over and is reported, while exactly 50 over is not.
    if (f.median - row.wireMs > settings_.latencyLimitMs) {
      row.statements.push_back("median latency " + FixedDecimal(f.median, 2) + " ms, " +
                               FixedDecimal(f.median - row.wireMs, 2) + " ms over the wire time (limit " +
                               FixedDecimal(settings_.latencyLimitMs, 0) + " ms)");
    }
  }
}

void RunChecks(Console& console, CliView& view, const CheckSettings& settings, const CheckStop& stop,
               const CheckProgress& progress, CheckReport& report) {
  // The runner lives only for this call, so its destructor takes it off the console's traffic
  // before the caller goes on.
  CheckRunner runner(console, view, settings, stop, progress, report);
  runner.Run();
}
