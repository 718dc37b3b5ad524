#include <winsock2.h>

#include <mstcpip.h>

#include "service/server/client_socket.h"

void WatchClientConnection(std::uintptr_t socket) {
  // Windows takes the idle time and the interval in one call; the number of
  // probes is the system's (10 since Vista).
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(kKeepAliveIdleSeconds) * 1000u;
  values.keepaliveinterval = static_cast<ULONG>(kKeepAliveIntervalSeconds) * 1000u;
  DWORD returned = 0;
  WSAIoctl(static_cast<SOCKET>(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
           nullptr);
}
