// Test helpers for the programs a test starts: they end with the test,
// however it ends, a program that could not start says why at once, and a
// program run as another user is run from a copy that user may reach.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// In a forked child, after any change of user (which clears the setting):
// `signal` comes when the test process ends, also when it is killed at its
// time-out. A parent already gone ends the child at once.
inline void EndWithParent(pid_t parent, int signal) {
  prctl(PR_SET_PDEATHSIG, signal);
  if (getppid() != parent) _exit(126);
}

// Carries the errno of a failed exec from the child to the parent, through
// a pipe that the exec closes: the parent then knows at once whether the
// program started, without waiting for it to do anything.
class ExecReport {
 public:
  ExecReport() {
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~ExecReport() {
    for (const int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  ExecReport(const ExecReport&) = delete;
  ExecReport& operator=(const ExecReport&) = delete;

  // In the child, after exec has failed: reports errno and ends.
  [[noreturn]] void Failed(int code) {
    const int error = errno;
    if (fds_[1] >= 0) {
      ssize_t ignored = write(fds_[1], &error, sizeof error);
      (void)ignored;
    }
    _exit(code);
  }

  // In the parent, after the fork: empty when the program started, else why
  // it did not.
  std::string Outcome(const std::string& program) {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
    if (fds_[0] < 0) return {};
    int error = 0;
    ssize_t n;
    do {
      n = read(fds_[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof error)) return {};
    return "cannot start " + program + ": " + std::strerror(error);
  }

 private:
  int fds_[2] = {-1, -1};
};

// In a forked child: runs `program` with `args` after it as its command
// line; when that fails, reports why through `report` and ends with 127.
[[noreturn]] inline void ExecProgram(const std::string& program, const std::vector<std::string>& args,
                                     ExecReport& report) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  report.Failed(127);
}

// A copy of `program` that the unprivileged user may run, in a folder of its
// own under /tmp: the build tree may sit in a folder only its owner enters
// (root's home, a `mktemp -d`). One copy per program for the test process,
// removed when it ends.
inline std::string UnprivilegedCopy(const std::string& program) {
  struct Copies {
    TempDir dir;
    std::map<std::string, std::string> paths;
  };
  static Copies copies;
  if (const auto it = copies.paths.find(program); it != copies.paths.end()) return it->second;
  if (copies.dir.Path().empty() || chmod(copies.dir.Path().c_str(), 0755) != 0) return program;
  const std::string name = program.substr(program.find_last_of('/') + 1);
  const std::string copy = copies.dir.Path() + "/" + name;
  {
    std::ifstream in(program, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
    if (!in || !out) return program;
  }
  if (chmod(copy.c_str(), 0755) != 0) return program;
  copies.paths[program] = copy;
  return copy;
}

// A program the test starts and talks to through its standard output (the
// simulator naming its device, the service its addresses). It ends with the
// test process by SIGTERM, so that it tidies up as it goes, and Stop ends it
// by its process id.
class PipedChild {
 public:
  PipedChild() = default;
  ~PipedChild() { Stop(10000); }
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  // Starts `program`; empty when it started, else why not.
  std::string Start(const std::string& program, const std::vector<std::string>& args,
                    const std::string& errorFile = "") {
    int out[2];
    if (pipe(out) != 0) return "cannot make a pipe";
    ExecReport report;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      if (!errorFile.empty()) {
        const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (err >= 0) dup2(err, STDERR_FILENO);
      }
      EndWithParent(parent, SIGTERM);
      ExecProgram(program, args, report);
    }
    close(out[1]);
    if (pid_ < 0) {
      close(out[0]);
      return "cannot fork";
    }
    const std::string error = report.Outcome(program);
    output_ = fdopen(out[0], "r");
    if (output_ == nullptr) {
      close(out[0]);
      return error.empty() ? "cannot read the program's output" : error;
    }
    return error;
  }

  // Its standard output; null before Start and after it ended.
  std::FILE* Output() const { return output_; }

  // Sends `signal` and returns the exit status (-1 if not running); one
  // still running `limitMs` later is killed, and Stop gives -2.
  int Stop(int limitMs, int signal = SIGTERM) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    for (int waited = 0; waited < limitMs; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) return Ended(status);
      poll(nullptr, 0, 10);
    }
    kill(pid_, SIGKILL);
    Wait();
    return -2;
  }

  // Sends `signal` and waits at most `limitMs` for the program to end: its
  // exit status, or nothing while it still runs.
  std::optional<int> Signal(int signal, int limitMs) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    for (int waited = 0;; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) return Ended(status);
      if (waited >= limitMs) return std::nullopt;
      poll(nullptr, 0, 10);
    }
  }

  // Waits for the program to end by itself.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    return Ended(status);
  }

  bool Running() const { return pid_ > 0 && kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  int Ended(int status) {
    pid_ = -1;
    if (output_ != nullptr) std::fclose(output_);
    output_ = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  std::FILE* output_ = nullptr;
};
