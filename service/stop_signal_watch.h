// How a stop reaches the server beside its own signal set, chosen by file.
// On POSIX, SIGINT and SIGTERM end Server::Run through Asio's signal set
// (server/server_signals.h), and there is nothing to watch. A Windows
// console's stops (Ctrl+C, Ctrl+Break, the window closing) are no signals
// a signal set sees: they come through the platform's console handler
// (platform/stop_signals.h), and a watch thread hands them to the server.
#pragma once

#include <functional>
#include <memory>

// Calls `stop`, once and from a thread of its own, at the first stop the
// system tells of that ServerStopSignals does not cover (on Windows every
// console stop; on POSIX none). The watch ends when the object goes.
class StopSignalWatch {
 public:
  explicit StopSignalWatch(std::function<void()> stop);
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
