// The one owner of the line: a worker thread that opens the port, runs the
// console's exchanges one at a time in arrival order, keeps the state model
// and tells a listener of every change and every exchange.
//
// The state is read when the line opens, after every set by the set's own
// read-back, and by a poll while the line is idle. A line that fails is
// closed at once (the state says "down") and reopened with a back-off of
// 0.5 s doubling to 5 s; commands while it is down fail at once, none wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/traffic.h"
#include "log/through_log.h"
#include "serial/serial_platform.h"
#include "service/command.h"
#include "service/switcher_state.h"

struct LineOwnerOptions {
  std::string port = "COM1";  // as --port takes it
  std::uint32_t pollMs = 1000;  // 0: no idle poll
  std::string logDir;           // empty: the working directory
  bool noLog = false;
  LogLimits log;                // --log-max-size, --log-keep
};

// One exchange as the service records it: the console's record, numbered,
// with the client it was run for: "http ADDR:PORT", "ws ADDR:PORT" or
// "text ADDR:PORT", or the service itself: "open" (opening the line),
// "start" (the whole state read when it opens) or "poll" (the idle poll).
struct ServiceTraffic {
  std::uint64_t id = 0;
  std::string client;
  TrafficRecord record;
};

// Called on the worker thread; an implementation hands the values on to
// its own thread.
class LineListener {
 public:
  virtual ~LineListener() = default;
  virtual void OnState(const SwitcherState& state) = 0;
  virtual void OnExchange(const ServiceTraffic& exchange) = 0;
};

class LineOwner {
 public:
  LineOwner(LineOwnerOptions options, SerialPlatform& platform, LineListener& listener);
  ~LineOwner();
  LineOwner(const LineOwner&) = delete;
  LineOwner& operator=(const LineOwner&) = delete;

  // Starts the worker, which opens the line.
  void Start();
  // Lets the exchange in progress finish, fails the commands still waiting
  // (Stopping), closes the port and the log, and joins the worker.
  void Stop();

  // From any thread: queues `command`; `done` is called once, on the worker
  // thread, with how it ended.
  void Submit(Command command, std::function<void(const CommandResult&)> done);

  SwitcherState State() const;
  // The exchanges recorded after `since` (ids count from 1), oldest first,
  // at most `most`.
  std::vector<ServiceTraffic> TrafficSince(std::uint64_t since, std::size_t most) const;
  // The newest `most` exchanges kept, oldest first.
  std::vector<ServiceTraffic> TrafficNewest(std::size_t most) const;

 private:
  class Worker;
  std::unique_ptr<Worker> worker_;
};
