// Test fixture helper: starts m2100-sim as a child process, reads the device
// path from its first line, and stops it by its process id. The simulator
// ends with the test process, also when that is killed.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

class SimProcess {
 public:
  // Starts the simulator with `args`; false if it did not print a device
  // within 10 s, with the reason in Error(). Its stderr goes to
  // `errorFile` when one is named.
  bool Start(const std::vector<std::string>& args, const std::string& errorFile = "") {
    error_ = child_.Start(M2100_SIM_PATH, args, errorFile);
    if (!error_.empty()) return false;
    pollfd p{fileno(child_.Output()), POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) {
      error_ = "the simulator printed no device within 10 s";
      return false;
    }
    char line[512];
    if (std::fgets(line, sizeof line, child_.Output()) == nullptr) {
      error_ = "the simulator ended without printing a device";
      return false;
    }
    device_ = line;
    while (!device_.empty() && (device_.back() == '\n' || device_.back() == '\r')) device_.pop_back();
    return !device_.empty();
  }

  // Why Start failed.
  const std::string& Error() const { return error_; }

  // Sends `signal` (SIGTERM: so that it removes its link as it ends) and
  // returns the exit status (-1 if not running). A simulator still running
  // 10 s later is killed, and Stop gives -2.
  int Stop(int signal = SIGTERM) { return child_.Stop(10000, signal); }

  // Waits for the process to end by itself.
  int Wait() { return child_.Wait(); }

  const std::string& Device() const { return device_; }

 private:
  PipedChild child_;
  std::string device_;
  std::string error_;
};
