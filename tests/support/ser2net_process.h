// Test fixture helper: Debian's ser2net serving one device on two loopback
// ports, raw TCP and Telnet with RFC 2217, started in the foreground with a
// configuration of its own and stopped by its process id.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

// A loopback port that was free a moment ago.
inline int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    close(fd);
    return -1;
  }
  close(fd);
  return ntohs(a.sin_port);
}

// Whether something listens on the loopback TCP port, as the kernel tells
// (/proc/net/tcp): no connection is made, so a server that opens its device
// per connection sees none but the test's own.
inline bool IsListening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) return true;
  }
  return false;
}

class Ser2Net {
 public:
  ~Ser2Net() { Stop(); }

  // Serves `device`: raw TCP at 38400 8N1, and RFC 2217 configured at 9600
  // (a client's settings then decide). False if it did not come up.
  bool Start(const std::string& device) {
    rawPort_ = FreeLoopbackPort();
    telnetPort_ = FreeLoopbackPort();
    const std::string config = dir_.Path() + "/ser2net.yaml";
    std::ofstream(config) << "default:\n  name: mdns\n  value: false\n"
                          << "connection: &raw\n  accepter: tcp,127.0.0.1," << rawPort_
                          << "\n  connector: serialdev," << device << ",38400n81,local\n"
                          << "  options:\n    mdns: false\n    chardelay: false\n"
                          << "connection: &rfc2217\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << telnetPort_
                          << "\n  connector: serialdev," << device << ",9600n81,local\n"
                          << "  options:\n    mdns: false\n    chardelay: false\n";
    const std::string pidFile = dir_.Path() + "/ser2net.pid";
    const std::string log = dir_.Path() + "/ser2net.out";
    std::fflush(nullptr);  // the child must not write out what its parent had buffered
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      EndWithParent(parent, SIGTERM);
      if (freopen(log.c_str(), "w", stdout) == nullptr || freopen(log.c_str(), "a", stderr) == nullptr) _exit(126);
      execlp("ser2net", "ser2net", "-n", "-c", config.c_str(), "-P", pidFile.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500; ++i) {
      if (IsListening(rawPort_) && IsListening(telnetPort_)) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      poll(nullptr, 0, 10);
    }
    return false;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t Pid() const { return pid_; }
  std::string RawName() const { return "tcp://127.0.0.1:" + std::to_string(rawPort_); }
  std::string Rfc2217Name() const { return "rfc2217://127.0.0.1:" + std::to_string(telnetPort_); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int rawPort_ = -1;
  int telnetPort_ = -1;
};
