// What the benchmarks of m2100d share: its children (the paced simulator
// with its frame log, the service), a kept-alive HTTP or WebSocket client
// on loopback, and the frame log read back with the bytes of each frame.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/hex_text.h"

[[noreturn]] inline void Fail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
  std::exit(1);
}

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// Starts `path` with `args`, its stdout on a pipe.
inline Child Start(const char* path, std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) Fail("pipe");
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    // Ended with the benchmark, also when it fails half way.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{const_cast<char*>(path)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path, argv.data());
    _exit(127);
  }
  close(out[1]);
  child.out = fdopen(out[0], "r");
  return child;
}

// The child's next line on stdout; empty when it ended.
inline std::string FirstLine(const Child& child) {
  char line[512] = {};
  if (child.out == nullptr || std::fgets(line, sizeof line, child.out) == nullptr) return {};
  std::string text = line;
  text.erase(text.find_last_not_of("\r\n") + 1);
  return text;
}

inline void Stop(Child& child) {
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  if (child.out != nullptr) std::fclose(child.out);
}

// Microseconds since local midnight, as the simulator's frame log stamps.
inline std::int64_t LocalDayUs(std::chrono::system_clock::time_point t) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(us / 1000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return (local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec) * 1000000LL + us % 1000000;
}

inline std::int64_t NowUs() { return LocalDayUs(std::chrono::system_clock::now()); }

// A kept-alive loopback connection, TCP_NODELAY as a panel would have it.
class Connection {
 public:
  explicit Connection(int port) : port_(port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("cannot connect to m2100d");
  }
  ~Connection() { close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Send(const std::string& text) {
    if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) Fail("send");
  }

  // Reads until `count` more bytes than the buffer holds are there.
  bool Fill(std::size_t count) {
    while (buffer_.size() < count) {
      char chunk[8192];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  // One HTTP request and its answer's status and body.
  int Request(const char* method, const std::string& target, const std::string& body, std::string* answer = nullptr) {
    SendRequest(method, target, body);
    return ReadAnswer(answer);
  }

  // Request's halves, for a client that times something in between.
  void SendRequest(const char* method, const std::string& target, const std::string& body) {
    std::string request = std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(port_) + "\r\n";
    if (!body.empty()) {
      request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    Send(request + "\r\n" + body);
  }

  // The status and body of the next answer; -1 when the connection ended.
  int ReadAnswer(std::string* answer = nullptr) {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(buffer_.size() + 1)) return -1;
    }
    const std::string head = buffer_.substr(0, end);
    const int status = std::atoi(head.c_str() + 9);
    std::size_t length = 0;
    if (const auto at = head.find("Content-Length: "); at != std::string::npos) {
      length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
    }
    if (!Fill(end + 4 + length)) return -1;
    if (answer != nullptr) *answer = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    return status;
  }

  // A WebSocket's upgrade; then Message() reads what the server sends.
  void Upgrade() {
    Send("GET /api/ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
         "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n");
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(buffer_.size() + 1)) Fail("no WebSocket upgrade");
    }
    if (buffer_.compare(0, 12, "HTTP/1.1 101") != 0) Fail("WebSocket refused: " + buffer_.substr(0, end));
    buffer_.erase(0, end + 4);
  }

  // The next message from the server (unmasked, unfragmented text).
  std::string Message() {
    if (!Fill(2)) Fail("WebSocket closed");
    std::size_t length = static_cast<std::uint8_t>(buffer_[1]) & 0x7F, header = 2;
    if (length == 126) {
      if (!Fill(4)) Fail("WebSocket closed");
      length = (static_cast<std::uint8_t>(buffer_[2]) << 8) | static_cast<std::uint8_t>(buffer_[3]);
      header = 4;
    } else if (length == 127) {
      if (!Fill(10)) Fail("WebSocket closed");
      length = 0;
      for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<std::uint8_t>(buffer_[i]);
      header = 10;
    }
    if (!Fill(header + length)) Fail("WebSocket closed");
    std::string message = buffer_.substr(header, length);
    buffer_.erase(0, header + length);
    return message;
  }

  // Messages up to the next state event (`{"seq":...`), which it returns.
  std::string StateEvent() {
    for (;;) {
      std::string message = Message();
      if (message.rfind(R"({"seq":)", 0) == 0) return message;
    }
  }

 private:
  int fd_;
  int port_;
  std::string buffer_;
};

// One line of the frame log from `from` on: a frame received ("sim rx") or
// sent, or bytes that made no whole frame ("sim skipped"), when
// (microseconds since local midnight), and the frame's bytes.
struct LoggedFrame {
  bool received = false;
  std::int64_t us = 0;
  bool skipped = false;
  Bytes bytes;
};

inline std::vector<LoggedFrame> LoggedFrames(const std::string& path, std::size_t from) {
  std::ifstream file(path);
  std::string line;
  std::vector<LoggedFrame> frames;
  for (std::size_t i = 0; std::getline(file, line); ++i) {
    int h = 0, m = 0, s = 0;
    long us = 0;
    if (i < from || std::sscanf(line.c_str(), "%d:%d:%d.%ld", &h, &m, &s, &us) != 4) continue;
    LoggedFrame frame;
    frame.received = line.find(" sim rx ") != std::string::npos;
    frame.us = (h * 3600LL + m * 60LL + s) * 1000000LL + us;
    frame.skipped = line.find(" sim skipped") != std::string::npos;
    const std::size_t at = line.find(frame.received ? " sim rx " : " sim tx ");
    if (!frame.skipped && at != std::string::npos) frame.bytes = ParseHexBytes(line.substr(at + 8)).value_or(Bytes{});
    frames.push_back(std::move(frame));
  }
  return frames;
}

inline std::size_t LineCount(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::size_t n = 0;
  while (std::getline(file, line)) ++n;
  return n;
}

// m2100-sim paced at 38400 baud on a pseudo-terminal, writing `frameLog`;
// `device` gets the pseudo-terminal's name.
inline Child StartSim(const std::string& frameLog, std::string& device) {
  Child sim = Start(M2100_SIM_PATH, {"--baud", "38400", "--frame-log", frameLog});
  device = FirstLine(sim);
  if (device.empty()) Fail("the simulator did not start");
  return sim;
}

// The port of the next "listening on SCHEME://ADDR:PORT" line of m2100d's
// (it prints HTTP's first, then the text port's, then the Videohub port's).
inline int ListeningPort(const Child& daemon, const std::string& scheme) {
  const std::string prefix = "listening on " + scheme + "://";
  for (std::string line = FirstLine(daemon); !line.empty(); line = FirstLine(daemon)) {
    const auto colon = line.rfind(':');
    if (line.rfind(prefix, 0) == 0 && colon != std::string::npos) return std::atoi(line.c_str() + colon + 1);
  }
  Fail("m2100d does not listen on " + scheme);
}

// Polls GET /api/state on `httpPort` until the line is up (6 s at most).
inline void AwaitLineUp(int httpPort) {
  Connection c(httpPort);
  std::string body;
  for (int i = 0; i < 300 && body.find(R"("state":"up")") == std::string::npos; ++i) {
    c.Request("GET", "/api/state", "", &body);
    usleep(20000);
  }
  if (body.find(R"("state":"up")") == std::string::npos) Fail("the service's line is not up: " + body);
}

// m2100d on `device` with HTTP on a free loopback port and `extra`
// options; once its line is up.
inline Child StartDaemon(const std::string& device, std::vector<std::string> extra, int& httpPort) {
  std::vector<std::string> args = {"--port", device, "--no-log", "--http", "127.0.0.1:0"};
  args.insert(args.end(), extra.begin(), extra.end());
  Child daemon = Start(M2100D_PATH, args);
  httpPort = ListeningPort(daemon, "http");
  AwaitLineUp(httpPort);
  return daemon;
}
