#include "platform/stop_signals.h"

#include <signal.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t gSignal = 0;  // all a signal handler may set
volatile std::sig_atomic_t gCount = 0;
volatile std::sig_atomic_t gHeldOff = 0;
std::atomic<std::int64_t> gLastCountedNs{0};  // lock-free: safe in a handler
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// One stop is often told twice: a terminal's Ctrl+C reaches the whole
// process group, `timeout` or a shell passing it on as well; a closed
// terminal's hang-up comes from the shell and from the kernel. Within this
// time of the last one counted, a stop is the same stop.
constexpr std::int64_t kSameStopNs = 300'000'000;

void OnStopSignal(int signal) {
  if (gSignal == 0) gSignal = signal;
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  // A hang-up after the first stop is the terminal going, not someone
  // asking again: nobody is there to ask.
  if (gCount > 0 && (signal == SIGHUP || ns - gLastCountedNs.load() < kSameStopNs)) return;
  gLastCountedNs = ns;
  gCount = gCount + 1;
}

}  // namespace

void CatchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait on the line ends at once
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
}

int StopSignal() { return gSignal; }

int StopSignalCount() { return gCount; }

// A POSIX program ends when it is done; nothing waits for it.
void StopSignalHandled() {}

void HoldOffStops(int count) { gHeldOff = count; }

void IgnoreBrokenPipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

bool RetryAfterInterrupt() { return errno == EINTR && gCount <= gHeldOff; }
