#include "sim/tcp_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TcpListener::~TcpListener() {
  if (fd_ >= 0) close(fd_);
}

std::string TcpListener::Listen(const std::string& where) {
  std::string host = "127.0.0.1";
  std::string port = where;
  if (!where.empty() && where[0] == '[') {
    const std::size_t close = where.find("]:");
    if (close == std::string::npos) return "--listen: '" + where + "' is not [HOST:]PORT";
    host = where.substr(1, close - 1);
    port = where.substr(close + 2);
  } else if (const std::size_t colon = where.rfind(':'); colon != std::string::npos) {
    host = where.substr(0, colon);
    port = where.substr(colon + 1);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); status != 0) {
    return "--listen " + where + ": " + gai_strerror(status);
  }
  std::string error = "--listen " + where + ": no address";
  for (addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) {
      fd_ = fd;
    } else {
      error = "--listen " + where + ": " + std::strerror(errno);
      close(fd);
    }
  }
  freeaddrinfo(found);
  if (fd_ < 0) return error;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
  char numeric[INET6_ADDRSTRLEN] = "";
  unsigned short boundPort = 0;
  if (bound.ss_family == AF_INET6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&bound);
    inet_ntop(AF_INET6, &a6->sin6_addr, numeric, sizeof numeric);
    boundPort = ntohs(a6->sin6_port);
    name_ = std::string("tcp://[") + numeric + "]:" + std::to_string(boundPort);
  } else {
    const auto* a4 = reinterpret_cast<const sockaddr_in*>(&bound);
    inet_ntop(AF_INET, &a4->sin_addr, numeric, sizeof numeric);
    boundPort = ntohs(a4->sin_port);
    name_ = std::string("tcp://") + numeric + ":" + std::to_string(boundPort);
  }
  return {};
}

int TcpListener::Accept() {
  for (;;) {
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      const int on = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return client;
    }
    if (errno != ECONNABORTED) return -1;  // EINTR: a stop signal
  }
}

void TcpListener::TurnAwayWaiting() {
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    const int extra = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (extra < 0) return;
    close(extra);
  }
}
