// Test fixture helper: starts m2100d as a child process on a loopback port
// the system picks, reads that port from its first line, and stops it by
// its process id. It ends with the test process, also when that is killed.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

class DaemonProcess {
 public:
  DaemonProcess() = default;
  // m2100d run by `runner` (the Windows build's under scripts/wine-run.sh),
  // M2100D_PATH its first argument.
  explicit DaemonProcess(std::string runner) : runner_(std::move(runner)) {}

  // Starts m2100d with `args` and "--http 127.0.0.1:0" (and, with `text`,
  // "--text 127.0.0.1:0"); false if it did not name its addresses within
  // 30 s (wine may start slowly), with the reason in Error(). Its standard
  // error goes to `errorFile` when one is given.
  bool Start(std::vector<std::string> args, bool text = false, const std::string& errorFile = "") {
    args.insert(args.end(), {"--http", "127.0.0.1:0"});
    if (text) args.insert(args.end(), {"--text", "127.0.0.1:0"});
    if (!runner_.empty()) args.insert(args.begin(), M2100D_PATH);
    error_ = child_.Start(runner_.empty() ? M2100D_PATH : runner_, args, errorFile);
    if (!error_.empty()) return false;
    // Byte by byte: a line read ahead would sit in the buffer, unseen by poll.
    setvbuf(child_.Output(), nullptr, _IONBF, 0);
    port_ = ReadPort();
    if (port_ > 0 && text) textPort_ = ReadPort();
    return error_.empty();
  }

  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  int TextPort() const { return textPort_; }
  // The port of the next address it names, after those Start read: a
  // further front-end's ("--videohub 127.0.0.1:0"); 0 if none came.
  int NextPort() { return ReadPort(); }

  // Sends `signal` (SIGINT: a Ctrl+C under wine, where SIGTERM ends a
  // program unasked; 0: none, to wait for a stop told otherwise) and
  // returns the exit status (-1 if not running); one still running 20 s
  // later is killed, and Stop gives -2.
  int Stop(int signal = SIGTERM) { return child_.Stop(20000, signal); }

  // Sends `signal` and waits at most `limitMs`: the exit status if it has
  // ended, else nothing.
  std::optional<int> Signal(int signal, int limitMs) { return child_.Signal(signal, limitMs); }

  // Still running.
  bool Running() const { return child_.Running(); }

 private:
  // The port of the next "listening on SCHEME://ADDR:PORT" line.
  int ReadPort() {
    pollfd p{fileno(child_.Output()), POLLIN, 0};
    char line[512];
    if (poll(&p, 1, 30000) <= 0 || std::fgets(line, sizeof line, child_.Output()) == nullptr) {
      error_ = "m2100d named no address within 30 s";
      return 0;
    }
    const std::string text = line;
    const auto colon = text.rfind(':');
    const int port = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
    if (port <= 0) error_ = "no port in: " + text;
    return port;
  }

  std::string runner_;
  PipedChild child_;
  int port_ = 0;
  int textPort_ = 0;
  std::string error_;
};
