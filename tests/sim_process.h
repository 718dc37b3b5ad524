// Test fixture helper: starts m2100-sim as a child process, reads the device
// path from its first line, and stops it by its process id.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

class SimProcess {
 public:
  ~SimProcess() { Stop(); }

  // Starts the simulator with `args`; false if it did not print a device.
  bool Start(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      std::string program = M2100_SIM_PATH;
      argv.push_back(program.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    stdout_ = fdopen(out[0], "r");
    if (pid_ < 0 || stdout_ == nullptr) return false;
    char line[512];
    if (std::fgets(line, sizeof line, stdout_) == nullptr) return false;
    device_ = line;
    while (!device_.empty() && (device_.back() == '\n' || device_.back() == '\r')) device_.pop_back();
    return !device_.empty();
  }

  // Sends SIGTERM and returns the exit status (-1 if not running).
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    return Wait();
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
};
