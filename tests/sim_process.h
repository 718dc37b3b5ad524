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

#include "tests/child_process.h"

class SimProcess {
 public:
  ~SimProcess() { Stop(); }

  // Starts the simulator with `args`; false if it did not print a device
  // within 10 s, with the reason in Error().
  bool Start(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return false;
    ExecReport report;
    const pid_t parent = getpid();
    const std::string program = M2100_SIM_PATH;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      // SIGTERM, so that it removes its link as it ends.
      EndWithParent(parent, SIGTERM);
      ExecProgram(program, args, report);
    }
    close(out[1]);
    if (pid_ < 0) {
      close(out[0]);
      error_ = "cannot fork";
      return false;
    }
    error_ = report.Outcome(program);
    stdout_ = fdopen(out[0], "r");
    if (!error_.empty() || stdout_ == nullptr) return false;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) {
      error_ = "the simulator printed no device within 10 s";
      return false;
    }
    char line[512];
    if (std::fgets(line, sizeof line, stdout_) == nullptr) {
      error_ = "the simulator ended without printing a device";
      return false;
    }
    device_ = line;
    while (!device_.empty() && (device_.back() == '\n' || device_.back() == '\r')) device_.pop_back();
    return !device_.empty();
  }

  // Why Start failed.
  const std::string& Error() const { return error_; }

  // Sends SIGTERM and returns the exit status (-1 if not running). A
  // simulator still running 10 s later is killed, and Stop gives -2.
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (stdout_ != nullptr) std::fclose(stdout_);
        stdout_ = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      poll(nullptr, 0, 10);
    }
    kill(pid_, SIGKILL);
    Wait();
    return -2;
  }

  // Waits for the process to end by itself.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (stdout_ != nullptr) std::fclose(stdout_);
    stdout_ = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& Device() const { return device_; }

 private:
  pid_t pid_ = -1;
  FILE* stdout_ = nullptr;
  std::string device_;
  std::string error_;
};
