// Test helper: one HTTP/1.1 request as raw text over a loopback connection,
// so that a test can send what no client library would (a foreign Host, an
// oversize header). The connection is closed after the answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>

struct HttpReply {
  int status = 0;  // 0: no answer
  std::string body;
};

// `headers` are whole lines without their CR LF.
inline std::string HttpRequestText(const std::string& method, const std::string& target, int port,
                                   const std::string& body = "",
                                   const std::map<std::string, std::string>& headers = {}) {
  std::map<std::string, std::string> all = {{"Host", "127.0.0.1:" + std::to_string(port)},
                                            {"Connection", "close"}};
  if (method == "POST") {
    all["Content-Type"] = "application/json";
    all["Content-Length"] = std::to_string(body.size());
  }
  for (const auto& [name, value] : headers) all[name] = value;
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : all) {
    if (!value.empty()) text += name + ": " + value + "\r\n";
  }
  return text + "\r\n" + body;
}

// Reads the answer on `fd` until the server closes, each wait bounded by
// 30 s.
inline HttpReply ReadHttpReply(int fd) {
  HttpReply reply;
  std::string received;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  if (received.compare(0, 9, "HTTP/1.1 ") == 0) reply.status = std::atoi(received.c_str() + 9);
  const auto end = received.find("\r\n\r\n");
  if (end != std::string::npos) reply.body = received.substr(end + 4);
  return reply;
}

// Sends `request` and reads the answer until the server closes, each wait
// bounded by 30 s. From `from` when given, another loopback address than
// 127.0.0.1 ("127.0.0.2"), as another machine would be.
inline HttpReply HttpExchange(int port, const std::string& request, const char* from = nullptr) {
  HttpReply reply;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return reply;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  const bool bound = from == nullptr || (inet_pton(AF_INET, from, &source.sin_addr) == 1 &&
                                         bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0);
  if (bound && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::size_t sent = 0;
    while (sent < request.size()) {
      const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    reply = ReadHttpReply(fd);
  }
  close(fd);
  return reply;
}

inline HttpReply HttpGet(int port, const std::string& target) {
  return HttpExchange(port, HttpRequestText("GET", target, port));
}

inline HttpReply HttpPost(int port, const std::string& target, const std::string& body) {
  return HttpExchange(port, HttpRequestText("POST", target, port, body));
}
