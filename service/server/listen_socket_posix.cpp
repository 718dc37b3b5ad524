/*
 * Sets SO_REUSEADDR ahead of the bind and returns errno if that fails.
 */
#include <sys/socket.h>

#include <cerrno>

#include "service/server/listen_socket.h"

int ClaimListeningPort(std::uintptr_t socket) {
  const int on = 1;
  return setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : errno;
}
