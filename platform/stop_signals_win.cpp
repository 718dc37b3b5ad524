#include <windows.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/stop_signals.h"
#include "platform/stop_signals_win.h"

namespace {

std::atomic<int> gSignal{0};
std::atomic<int> gCount{0};
std::atomic<int> gHeldOff{0};
std::atomic<ULONGLONG> gLastCountedMs{0};
constexpr ULONGLONG kSameStopMs = 300;
// Set when the run has closed what it had open.
HANDLE gHandled = nullptr;
// Set at the first stop, for a program that waits on handles.
HANDLE gStopped = nullptr;
// A service's process: a user's logging off is no stop of it.
std::atomic<bool> gOutlivesLogoff{false};
// The system ends the program some 5 s after a console close; the run's
// wrapping up (the port closed, the log flushed) must fit well inside.
constexpr DWORD kWrapUpMs = 3000;

// Makes the events, once, whichever comes first: the handlers' installing
// or a stop told by the service manager.
void MakeEvents() {
  static std::once_flag once;
  std::call_once(once, [] {
    gHandled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gStopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  });
}

// Notes a stop told as `signal` and wakes whoever waits on it.
void NoteStop(int signal) {
  int none = 0;
  gSignal.compare_exchange_strong(none, signal);
  if (gStopped != nullptr) SetEvent(gStopped);
  // One stop told twice (a Ctrl+C that reaches a parent that passes it on)
  // counts once; a console closing after a stop is nobody asking again.
  const ULONGLONG now = GetTickCount64();
  if (gCount.load() == 0 || (signal != 1 && now - gLastCountedMs.load() >= kSameStopMs)) {
    gLastCountedMs = now;
    ++gCount;
  }
}

// Ctrl+C, Ctrl+Break and the console window's closing (or the user's
// logging off, the system's shutting down), told as the POSIX signals they
// stand for (SIGINT 2, SIGBREAK 21, SIGHUP 1).
BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = 0;
  bool ending = false;  // the process ends when this handler returns
  switch (event) {
    case CTRL_C_EVENT: signal = 2; break;
    case CTRL_BREAK_EVENT: signal = 21; break;
    case CTRL_LOGOFF_EVENT:
      if (gOutlivesLogoff) return TRUE;  // a user's session ends, not the service's
      [[fallthrough]];
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal = 1;
      ending = true;
      break;
    default: return FALSE;
  }
  NoteStop(signal);
  if (ending && gHandled != nullptr) WaitForSingleObject(gHandled, kWrapUpMs);
  return TRUE;
}

}  // namespace

void CatchStopSignals() {
  MakeEvents();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void OutliveLogoff() { gOutlivesLogoff = true; }

void RaiseStop(int signal) {
  MakeEvents();
  NoteStop(signal);
}

int StopSignal() { return gSignal.load(); }

HANDLE StopSignalEvent() { return gStopped; }

int StopSignalCount() { return gCount.load(); }

void HoldOffStops(int count) { gHeldOff = count; }

// Windows raises no signal for a closed pipe: the write fails.
void IgnoreBrokenPipe() {}

bool RetryAfterInterrupt() { return errno == EINTR && gCount.load() <= gHeldOff.load(); }

void StopSignalHandled() {
  if (gHandled != nullptr) SetEvent(gHandled);
}
