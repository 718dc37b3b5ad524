// Test fixture helper: starts m2100d as a child process on a loopback port
// the system picks, reads that port from its first line, and stops it by
// its process id. It ends with the test process, also when that is killed.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/child_process.h"

class DaemonProcess {
 public:
  ~DaemonProcess() { Stop(); }

  // Starts m2100d with `args` and "--http 127.0.0.1:0" (and, with `text`,
  // "--text 127.0.0.1:0"); false if it did not name its addresses within
  // 10 s, with the reason in Error().
  bool Start(std::vector<std::string> args, bool text = false) {
    args.insert(args.end(), {"--http", "127.0.0.1:0"});
    if (text) args.insert(args.end(), {"--text", "127.0.0.1:0"});
    int out[2];
    if (pipe(out) != 0) return false;
    ExecReport report;
    const pid_t parent = getpid();
    const std::string program = M2100D_PATH;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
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
    // Byte by byte: a line read ahead would sit in the buffer, unseen by poll.
    setvbuf(stdout_, nullptr, _IONBF, 0);
    port_ = ReadPort();
    if (port_ > 0 && text) textPort_ = ReadPort();
    return error_.empty();
  }

  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  int TextPort() const { return textPort_; }

  // Sends SIGTERM and returns the exit status (-1 if not running); one
  // still running 20 s later is killed, and Stop gives -2.
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 2000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        Done();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      poll(nullptr, 0, 10);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    Done();
    return -2;
  }

  // Still running.
  bool Running() const { return pid_ > 0 && kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  // The port of the next "listening on SCHEME://ADDR:PORT" line.
  int ReadPort() {
    pollfd p{fileno(stdout_), POLLIN, 0};
    char line[512];
    if (poll(&p, 1, 10000) <= 0 || std::fgets(line, sizeof line, stdout_) == nullptr) {
      error_ = "m2100d named no address within 10 s";
      return 0;
    }
    const std::string text = line;
    const auto colon = text.rfind(':');
    const int port = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
    if (port <= 0) error_ = "no port in: " + text;
    return port;
  }

  void Done() {
    if (stdout_ != nullptr) std::fclose(stdout_);
    stdout_ = nullptr;
  }

  pid_t pid_ = -1;
  FILE* stdout_ = nullptr;
  int port_ = 0;
  int textPort_ = 0;
  std::string error_;
};
