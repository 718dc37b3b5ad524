// The switcher put back as the write checks found it, also after a stop,
// and the state read again to tell whether it was.
#include "cli/check_runner.h"
#include "platform/clock.h"

namespace {

// Quiet before the switcher is put back: longer than any answer takes.
constexpr std::uint32_t kSettleUs = 100000;

}  // namespace

void CheckRunner::Restore(const SwitcherSnapshot& saved) {
  phase_ = "restore";
  stoppedEarly_ = stop_.requested();
  stop_.holdOff();
  ForgetLastRun();
  // A switcher that went silent is tried once more: the line may be back.
  gone_ = false;
  answeredOnce_ = true;
  failedInARow_ = 0;
  CheckRow& row = AddRow("State restored", "write", 0, 0);
  const std::int64_t start = MonotonicUs();
  // The answer to an exchange a stop cut short may still be on its way:
  // let it come and go before the state is read.
  BytesAfterReply(kSettleUs);
  ++row.runs;
  std::string problem;
  auto now = ReadState(problem);
  if (now) {
    PutBack(*now, saved);
    now = ReadState(problem);
  }
  CompareRestored(row, now, problem, saved);
  report_.restored = row.problems.empty();
  if (!row.problems.empty()) {
    ++row.failures;
    report_.notes.push_back("not restored: " + row.Detail());
  } else {
    report_.notes.push_back("state put back as found: " + SnapshotText(saved));
  }
  row.timeUs += MonotonicUs() - start;
}

void CheckRunner::PutBack(const SwitcherSnapshot& now, const SwitcherSnapshot& saved) {
  // Sets go through only on destinations that are not locked.
  const bool crosspointsDiffer = now.source != saved.source;
  if (crosspointsDiffer && (now.locks & AllLocks()) != 0) RunExchange(ConsoleAsk::CancelAllLocks());
  for (int d = 0; d < kDestinationCount; ++d) {
    if (now.source[d] == saved.source[d]) continue;
    RunExchange(ConsoleAsk::SetCrosspoint(d, saved.source[d]));
  }
  if (now.bypass != saved.bypass) RunExchange(ConsoleAsk::SetBypass(saved.bypass != 0));
  const std::uint8_t locksNow = crosspointsDiffer ? 0 : now.locks;
  for (int d = 0; d < kDestinationCount; ++d) {
    const std::uint8_t bit = kDestinations[d].mask;
    const bool want = (saved.locks & bit) != 0;
    if (((locksNow & bit) != 0) == want) continue;
    RunExchange(ConsoleAsk::SetLock(d, want));
  }
}

void CheckRunner::CompareRestored(CheckRow& row, const std::optional<SwitcherSnapshot>& now,
                                  const std::string& problem, const SwitcherSnapshot& saved) {
  if (!now && problem == "stopped") {
    row.Problem("stopped before the state was put back and read again; it was " + SnapshotText(saved));
    return;
  }
  if (!now) {
    row.Problem("could not read the state back (" + problem + "); it was " + SnapshotText(saved));
    return;
  }
  for (int d = 0; d < kDestinationCount; ++d) {
    if (now->source[d] != saved.source[d]) {
      row.Problem(std::string(kDestinations[d].label) + " is " + std::to_string(now->source[d]) + ", was " +
                  std::to_string(saved.source[d]));
    }
  }
  if (now->bypass != saved.bypass) {
    row.Problem(std::string("bypass is ") + (now->bypass ? "on" : "off") + ", was " + (saved.bypass ? "on" : "off"));
  }
  // Only the four destinations' bits: the rest of the byte is nothing the
  // console sets.
  if ((now->locks & AllLocks()) != (saved.locks & AllLocks())) {
    row.Problem("locks are " + LockText(now->locks) + ", were " + LockText(saved.locks));
  }
}
