// Windows: the console's stops, caught by the platform's handler, wake a
// thread that ends the server's run. The handler itself must return soon
// (and, for a closing window, waits for StopSignalHandled), so the stop is
// carried out on the program's own threads.
#include <windows.h>

#include <thread>

#include "platform/stop_signals.h"
#include "platform/stop_signals_win.h"
#include "service/stop_signal_watch.h"

struct StopSignalWatch::Impl {
  HANDLE quit = nullptr;
  std::thread thread;
};

StopSignalWatch::StopSignalWatch(std::function<void()> stop) : impl_(std::make_unique<Impl>()) {
  CatchStopSignals();
  impl_->quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE events[] = {StopSignalEvent(), impl_->quit};
  if (events[0] == nullptr || events[1] == nullptr) return;  // no events: no watch, as on a failed handler
  impl_->thread = std::thread([events, stop = std::move(stop)] {
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) stop();
  });
}

StopSignalWatch::~StopSignalWatch() {
  if (impl_->quit != nullptr) SetEvent(impl_->quit);
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->quit != nullptr) CloseHandle(impl_->quit);
}
