#include "sim/tcp_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstring>

#include "platform/stop_signals.h"

TcpListener::~TcpListener() {
  if (fd_ >= 0) close(fd_);
}

namespace {

struct HostPort {
  std::string host = "127.0.0.1";
  std::string port;
};

// "[HOST:]PORT", the host bracketed when it is an IPv6 address; nothing when
// the brackets are not closed.
bool SplitHostPort(const std::string& where, HostPort& out) {
  out.port = where;
  if (!where.empty() && where[0] == '[') {
    const std::size_t close = where.find("]:");
    if (close == std::string::npos) return false;
    out.host = where.substr(1, close - 1);
    out.port = where.substr(close + 2);
  } else if (const std::size_t colon = where.rfind(':'); colon != std::string::npos) {
    out.host = where.substr(0, colon);
    out.port = where.substr(colon + 1);
  }
  return true;
}

// A listening socket on the first of `found` that takes one, or -1 with the
// reason of the last that failed in `error`.
int ListenOnFirst(const addrinfo* found, std::string& error) {
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // Non-blocking: accept takes only a client poll has seen.
    const int fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) return fd;
    error = std::strerror(errno);
    close(fd);
  }
  return -1;
}

// "tcp://HOST:PORT" for the address the socket is bound to.
std::string BoundName(int fd) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  char numeric[INET6_ADDRSTRLEN] = "";
  if (bound.ss_family == AF_INET6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&bound);
    inet_ntop(AF_INET6, &a6->sin6_addr, numeric, sizeof numeric);
    return std::string("tcp://[") + numeric + "]:" + std::to_string(ntohs(a6->sin6_port));
  }
  const auto* a4 = reinterpret_cast<const sockaddr_in*>(&bound);
  inet_ntop(AF_INET, &a4->sin_addr, numeric, sizeof numeric);
  return std::string("tcp://") + numeric + ":" + std::to_string(ntohs(a4->sin_port));
}

}  // namespace

std::string TcpListener::Listen(const std::string& where) {
  HostPort at;
  if (!SplitHostPort(where, at)) return "--listen: '" + where + "' is not [HOST:]PORT";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int status = getaddrinfo(at.host.c_str(), at.port.c_str(), &hints, &found); status != 0) {
    return "--listen " + where + ": " + gai_strerror(status);
  }
  std::string error = "no address";
  fd_ = ListenOnFirst(found, error);
  freeaddrinfo(found);
  if (fd_ < 0) return "--listen " + where + ": " + error;
  name_ = BoundName(fd_);
  return {};
}

int TcpListener::Accept() {
  // The stop signals are held from the check to the wait, and let in by
  // ppoll alone: one that comes in between ends the wait at once rather
  // than being lost until the next client.
  sigset_t stops, before;
  sigemptyset(&stops);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &before);
  int client = -1;
  while (client < 0 && StopSignal() == 0) {
    pollfd p{fd_, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, &before) < 0) {
      if (errno == EINTR) continue;  // a stop signal, seen by the check
      break;
    }
    client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A client that went before it was taken leaves nothing to accept.
    if (client < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) break;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (client >= 0) {
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return client;
}

bool TcpListener::HasWaiting() const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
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
