#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "service/server/client_socket.h"

void WatchClientConnection(std::uintptr_t socket) {
  const int fd = static_cast<int>(socket);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
  // Output the peer has not taken for this long, unacknowledged or held
  // back by a window it keeps closed, ends the connection (the probes wait
  // while output is outstanding).
  const unsigned userTimeoutMs =
      static_cast<unsigned>(kKeepAliveIdleSeconds + kKeepAliveIntervalSeconds * kKeepAliveProbes) * 1000u;
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}
