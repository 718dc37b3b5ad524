// Test helper: a Videohub client of m2100d, written from the protocol's
// rules: blocks of a header line, lines and an empty line, LF or CR LF.
// It connects from a chosen loopback address (127.0.0.2 is another client
// to the server), and each wait is bounded by 30 s.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

struct HubBlock {
  std::string header;  // "VIDEO OUTPUT ROUTING:", "ACK", "NAK"; "<closed>" when the server closed
  std::vector<std::string> lines;
};

class VideohubClient {
 public:
  explicit VideohubClient(int port, const char* from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                     connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~VideohubClient() {
    if (fd_ >= 0) close(fd_);
  }
  VideohubClient(const VideohubClient&) = delete;
  VideohubClient& operator=(const VideohubClient&) = delete;

  bool Connected() const { return fd_ >= 0; }

  void Send(const std::string& text) {
    if (fd_ >= 0) (void)send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
  }

  // Ends the client's side, as nc does at the end of its input.
  void EndInput() {
    if (fd_ >= 0) shutdown(fd_, SHUT_WR);
  }

  // The next line without its line end; "<closed>" when the server closed
  // or nothing came within 30 s.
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
      char chunk[4096];
      if (fd_ < 0 || poll(&p, 1, 30000) <= 0) return "<closed>";
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return "<closed>";
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  HubBlock ReadBlock() {
    HubBlock block;
    block.header = ReadLine();
    if (block.header == "<closed>") return block;
    for (std::string line = ReadLine(); !line.empty() && line != "<closed>"; line = ReadLine()) {
      block.lines.push_back(line);
    }
    return block;
  }

  // Blocks up to the next ACK or NAK, whose header it returns; the status
  // blocks read on the way are kept for Await.
  std::string Answer() {
    for (;;) {
      HubBlock block = ReadBlock();
      if (block.header == "ACK" || block.header == "NAK" || block.header == "<closed>") return block.header;
      seen_.push_back(std::move(block));
    }
  }

  // Reads blocks (those kept first) until one with `header` holds `line`;
  // false when none came within 30 s of quiet. The blocks before it are
  // gone.
  bool Await(const std::string& header, const std::string& line) {
    for (;;) {
      HubBlock block;
      if (!seen_.empty()) {
        block = seen_.front();
        seen_.erase(seen_.begin());
      } else {
        block = ReadBlock();
      }
      if (block.header == "<closed>") return false;
      if (block.header != header) continue;
      for (const std::string& l : block.lines) {
        if (l == line) return true;
      }
    }
  }

  // Nothing more has come within `ms`.
  bool Quiet(int ms) {
    if (!seen_.empty() || buffered_.find('\n') != std::string::npos) return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, ms) == 0;
  }

  // Reads the dump up to END PRELUDE: its blocks.
  std::vector<HubBlock> Dump() {
    std::vector<HubBlock> blocks;
    for (;;) {
      HubBlock block = ReadBlock();
      if (block.header == "<closed>") return blocks;
      blocks.push_back(block);
      if (block.header == "END PRELUDE:") return blocks;
    }
  }

  // Whether the server closed without sending a byte.
  bool ClosedWithoutAByte() {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, 30000) <= 0) return false;
    char byte;
    return recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
  std::string buffered_;
  std::vector<HubBlock> seen_;
};
