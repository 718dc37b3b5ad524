// The one owner of the line: a worker thread that opens the port, runs the
// console's exchanges one at a time in arrival order, keeps the state model
// and tells a listener of every change and every exchange.
//
// The state is read when the line opens, by a poll while the line is idle,
// and after the sets the switcher acknowledges: only what they changed (a
// crosspoint set by that destination's own Get, a lock by the lock report).
// A run of sets waiting in the queue is read back once, after its last, so
// that a read-back never waits in front of a command; under a stream of
// commands that does not end, every 250 ms. Each acknowledged set is
// answered once its read-back has come, with the state it gave.
//
// A line that fails is closed at once (the state says "down") and reopened
// with a back-off of 0.5 s doubling to 5 s. While the line is down (until a reopened line has
// answered its first read) every command fails at once, from the caller's
// thread: none waits behind an opening or its reads.
//
// Every command is answered within 6 s of its arrival: the console's read
// budget (5 s) and a margin. A command still waiting then, or one that
// could not finish in time behind an exchange that got no reply, is
// answered 504 (NoReply) without being sent, and is never run later. A
// set the switcher acknowledged whose read-back is still on the line at
// 6 s is answered with the set's outcome and the state as last read; the
// read-back's finding follows as a change of state.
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

#include "console/port_opening.h"
#include "log/through_log.h"
#include "service/core/command.h"
#include "service/core/line_events.h"
#include "service/core/switcher_state.h"

struct LineOwnerOptions {
  std::string port = "COM1";  // as --port takes it
  std::uint32_t pollMs = 1000;  // 0: no idle poll
  std::string logDir;           // empty: the working directory
  bool noLog = false;
  LogLimits log;                // --log-max-size, --log-keep
  // Where the system's consoles are listed: a device among them is never
  // opened.
  ConsoleFolders consoles;
  // The names the state starts with, and where a change of them is kept
  // first (null: nowhere, a change lives as long as the service). The
  // store outlives the owner.
  Names names = DefaultNames();
  NamesStore* namesStore = nullptr;
  // The line's own identity for router clients: 12 hex digits kept with
  // the names, the same across restarts.
  std::string uniqueId;
};

class SerialPlatform;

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

  // From any thread: queues `command`; `done` is called once with how it
  // ended: on the worker thread, on the owner's deadline thread (an answer
  // due at 6 s), or at once on the caller's (refused: the line down, the
  // service stopping, too many waiting).
  // A command that changes only the names (ChangesNamesOnly) is answered
  // at once on the caller's thread, the line never used: Invalid (a bad
  // name, a preset unknown or one too many), NotSaved (the store refused;
  // nothing changed) or Accepted, the change numbered and told as any.
  void Submit(Command command, std::function<void(const CommandResult&)> done);

  // LineOwnerOptions::uniqueId.
  const std::string& UniqueId() const;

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
