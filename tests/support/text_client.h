// Test helper: a client of m2100d's text port, a line at a time, each wait
// bounded by 30 s.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

class TextClient {
 public:
  // Connects to 127.0.0.1, from `from` when given (127.0.0.2 is another
  // client's address to the server).
  explicit TextClient(int port, const char* from = nullptr) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (from != nullptr) inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = from == nullptr || bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    if (fd_ >= 0 && (!bound || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~TextClient() {
    if (fd_ >= 0) close(fd_);
  }
  TextClient(const TextClient&) = delete;
  TextClient& operator=(const TextClient&) = delete;

  bool Connected() const { return fd_ >= 0; }

  void Send(const std::string& text) {
    if (fd_ >= 0) (void)send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
  }

  // Ends the client's side, as nc does at the end of its input.
  void EndInput() {
    if (fd_ >= 0) shutdown(fd_, SHUT_WR);
  }

  // Whether the server closed within 30 s without sending a byte.
  bool ClosedWithoutAByte() {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || !buffered_.empty() || poll(&p, 1, 30000) <= 0) return false;
    char byte;
    return recv(fd_, &byte, 1, 0) == 0;
  }

  // The next line without its CR LF; "<closed>" when the server closed.
  std::string ReadLine() {
    for (;;) {
      const auto end = buffered_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      pollfd p{fd_, POLLIN, 0};
      char chunk[1024];
      if (fd_ < 0 || poll(&p, 1, 30000) <= 0) return "<closed>";
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return "<closed>";
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::string Ask(const std::string& line) {
    Send(line + "\r\n");
    return ReadLine();
  }

 private:
  int fd_ = -1;
  std::string buffered_;
};
