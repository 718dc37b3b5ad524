#include "platform/stop_signals.h"

#include <signal.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t gSignal = 0;  // all a signal handler may set
volatile std::sig_atomic_t gCount = 0;
volatile std::sig_atomic_t gHeldOff = 0;

void OnStopSignal(int signal) {
  if (gSignal == 0) gSignal = signal;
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
