// How a stop reaches the server, chosen by file. On POSIX, SIGINT and
// SIGTERM end ServiceServer::Run through Asio's signal set. A Windows
// console's stops (Ctrl+C, Ctrl+Break, the window closing) are no signals
// a signal set sees: they come through the platform's console handler
// (platform/stop_signals.h), and a watch thread hands them to the server.
#pragma once

#include <functional>
#include <memory>
#include <vector>

// The signals ServiceServer::Run waits on: SIGINT and SIGTERM on POSIX,
// none on Windows.
std::vector<int> ServerStopSignals();

// Calls `stop`, once and from a thread of its own, at the first stop the
// system tells of that ServerStopSignals does not cover (on Windows every
// console stop; on POSIX none). The watch ends when the object goes.
class StopWatch {
 public:
  explicit StopWatch(std::function<void()> stop);
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
