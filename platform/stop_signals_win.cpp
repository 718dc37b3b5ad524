#include <windows.h>

#include <cerrno>
#include <csignal>

#include "platform/stop_signals.h"

namespace {

volatile std::sig_atomic_t gSignal = 0;

// Ctrl+C, Ctrl+Break and the console window's closing, told as the POSIX
// signals they stand for (SIGINT 2, SIGBREAK 21, SIGHUP 1).
BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT: signal = 2; break;
    case CTRL_BREAK_EVENT: signal = 21; break;
    case CTRL_CLOSE_EVENT: signal = 1; break;
    default: return FALSE;
  }
  if (gSignal == 0) gSignal = signal;
  return TRUE;
}

}  // namespace

void CatchStopSignals() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int StopSignal() { return gSignal; }

bool RetryAfterInterrupt() { return errno == EINTR && gSignal == 0; }
