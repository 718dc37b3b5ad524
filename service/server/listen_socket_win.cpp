#include <winsock2.h>

#include "service/server/listen_socket.h"

int ClaimListeningPort(std::uintptr_t socket) {
  // Never SO_REUSEADDR here: it would allow a second bind to a port in use.
  const BOOL on = TRUE;
  return setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                    reinterpret_cast<const char*>(&on), sizeof on) == 0
             ? 0
             : WSAGetLastError();
}
