// Test helper: runs a program, optionally as another user, and collects its
// output and status.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// The user tests run programs as when they must not be root, as an operator
// is not: root passes the terminal's exclusive mode.
constexpr uid_t kUnprivilegedUser = 65534;  // nobody
constexpr gid_t kUnprivilegedGroup = 65534; // nogroup

// In a forked child: drops to the unprivileged user; false if that failed.
inline bool DropToUnprivilegedUser() {
  return setgroups(0, nullptr) == 0 && setgid(kUnprivilegedGroup) == 0 && setuid(kUnprivilegedUser) == 0;
}

inline std::string ReadAllFrom(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

struct SpawnOptions {
  std::vector<std::string> env;  // extra "NAME=value"
  std::string cwd;               // working directory, when given
  bool unprivileged = false;     // run as kUnprivilegedUser
  // Output into files read once the program has ended, rather than pipes
  // read to their end: for programs whose helpers may outlive them holding
  // the output open (wine's desktop process and services do).
  bool outputToFiles = false;
};

// A started program with its stdout and stderr on pipes. It is killed when
// the test process ends, and when this object goes.
class SpawnedProcess {
 public:
  SpawnedProcess(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options = {}) {
    // The unprivileged user may not reach the build tree.
    const std::string p = options.unprivileged ? UnprivilegedCopy(program) : program;
    int out[2], err[2];
    if (options.outputToFiles) {
      char outName[] = "/tmp/m2100-out-XXXXXX";
      char errName[] = "/tmp/m2100-err-XXXXXX";
      out[0] = out[1] = mkstemp(outName);
      err[0] = err[1] = mkstemp(errName);
      unlink(outName);
      unlink(errName);
      files_ = true;
    } else if (pipe(out) != 0 || pipe(err) != 0) {
      return;
    }
    ExecReport report;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      close(out[0]);
      close(err[0]);
      if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) report.Failed(126);
      if (options.unprivileged && !DropToUnprivilegedUser()) report.Failed(125);
      EndWithParent(parent, SIGKILL);
      for (const auto& e : options.env) putenv(const_cast<char*>(e.c_str()));
      ExecProgram(p, args, report);
    }
    if (!files_) {
      close(out[1]);
      close(err[1]);
    }
    out_ = out[0];
    err_ = err[0];
    if (pid_ > 0) startError_ = report.Outcome(p);
  }
  ~SpawnedProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Why the program did not start (exec, working directory or user), or
  // empty when it started.
  const std::string& StartError() const { return startError_; }

  // Sends `signal` and waits for the end; the exit status.
  int Stop(int signal) {
    if (pid_ > 0) kill(pid_, signal);
    return Wait();
  }

  // The next line of stdout, without its newline (LF or CR LF); empty at its
  // end or when none comes within `limitMs`.
  std::string ReadLine(int limitMs = 10000) {
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, limitMs) <= 0) return {};
      char buffer[512];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return {};
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Reads both outputs to their end and waits for the exit.
  ProcessResult Finish() {
    ProcessResult result;
    if (files_) {
      result.status = Wait();
      lseek(out_, 0, SEEK_SET);
      lseek(err_, 0, SEEK_SET);
    }
    // stderr is small here; read stdout to its end first, then stderr.
    result.out = pending_ + ReadAllFrom(out_);
    pending_.clear();
    result.err = ReadAllFrom(err_);
    if (!files_) result.status = Wait();
    if (!startError_.empty()) result.err = "test: " + startError_ + "\n" + result.err;
    return result;
  }

 private:
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool files_ = false;
  std::string pending_;
  std::string startError_;
};

// Runs `program` with `args` to its end, with extra environment `env`
// ("NAME=value") and, when given, the working directory `cwd`.
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env = {}, const std::string& cwd = {},
                                bool unprivileged = false, bool outputToFiles = false) {
  SpawnedProcess process(program, args, SpawnOptions{env, cwd, unprivileged, outputToFiles});
  return process.Finish();
}

// Runs `task` in a forked child as the unprivileged user; true when it
// returned true there.
template <typename Task>
bool RunUnprivileged(Task task) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!DropToUnprivilegedUser()) _exit(1);
    EndWithParent(parent, SIGKILL);
    _exit(task() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
