/*
 * Turns host names into connectable addresses and moves bytes over non-blocking POSIX sockets.
 * Resolve copies addresses out as raw sockaddr bytes, Connect makes a descriptor from one of them,
 * and the other socket calls work on that descriptor until Close. No state is kept here, so the
 * caller owns the descriptor. Connect, Send and Receive report failures as errno values.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop_signals.h"
#include "net/net_socket.h"

#include "platform/clock.h"

namespace net {

const std::uint32_t kBadHandle = EBADF;
const std::uint32_t kInvalid = EINVAL;
const std::uint32_t kTimedOut = ETIMEDOUT;
const std::uint32_t kUnreachable = EHOSTUNREACH;
const std::uint32_t kBrokenPipe = EPIPE;
const std::uint32_t kLineGone = EIO;

// Appends to `endpoints` without clearing it. The sign of the result tells two kinds of failure
// apart: EAI_NONAME (-2) comes back as 2, a system failure with errno 5 as -5.
int Resolve(const std::string& host, const std::string& port, std::vector<SocketAddress>& endpoints) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  // EAI_SYSTEM leaves the reason in errno, which is all it says.
  if (status == EAI_SYSTEM) return errno != 0 ? -errno : -EIO;
  // The resolver's codes are negative here (EAI_NONAME is -2).
  if (status != 0) return status < 0 ? -status : status;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(a->ai_addr);
    endpoints.push_back(SocketAddress{std::vector<std::uint8_t>(bytes, bytes + a->ai_addrlen)});
  }
  freeaddrinfo(found);
  return 0;
}

// Undoes the sign change made in Resolve: 2 becomes -2 again.
std::string ResolveErrorText(int code) { return gai_strerror(-code); }

int Wait(Socket s, bool forWrite, int ms) {
  const std::int64_t deadline = MonotonicMs() + ms;
  for (;;) {
    pollfd p{static_cast<int>(s), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    // The time left is worked out anew after an interrupt: a wait of 500 ms interrupted at 200
    // polls for 300 more. It is held at 0 or above, since poll takes a negative timeout as no
    // limit.
    const std::int64_t left = deadline - MonotonicMs();
    const int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r < 0 && RetryAfterInterrupt()) continue;
    return r;
  }
}

Socket Connect(const SocketAddress& endpoint, int limitMs, std::uint32_t& error) {
  const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
  const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = static_cast<std::uint32_t>(errno);
    return kNoSocket;
  }
  if (connect(fd, address, static_cast<socklen_t>(endpoint.address.size())) != 0) {
    int failure = errno;
    if (failure == EINPROGRESS) {
      // Writable means only that the attempt has ended; a refused connection shows up the same
      // way. SO_ERROR then overwrites `failure` with the outcome, 0 when connected.
      const int r = Wait(fd, true, limitMs);
      socklen_t length = sizeof failure;
      if (r == 0) {
        failure = ETIMEDOUT;
      } else if (r < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) {
        failure = errno;
      }
    }
    if (failure != 0) {
      close(fd);
      error = static_cast<std::uint32_t>(failure);
      return kNoSocket;
    }
  }
  // One request is one segment: no waiting for more to send.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

Io Send(Socket s, const std::uint8_t* bytes, std::size_t size, std::size_t& count, std::uint32_t& error) {
  count = 0;
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE, which by
    // default ends the process. Fewer than `size` bytes may go, so the caller must look at
    // `count`.
    const ssize_t n = send(static_cast<int>(s), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      count = static_cast<std::size_t>(n);
      return Io::Done;
    }
    if (RetryAfterInterrupt()) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WouldBlock;
    error = static_cast<std::uint32_t>(errno);
    return Io::Failed;
  }
}

Io Receive(Socket s, std::uint8_t* buffer, std::size_t size, std::size_t& count, std::uint32_t& error) {
  count = 0;
  for (;;) {
    const ssize_t n = recv(static_cast<int>(s), buffer, size, MSG_DONTWAIT);
    if (n > 0) {
      count = static_cast<std::size_t>(n);
      return Io::Done;
    }
    // 0 is the peer's orderly end. `size` must not be 0, as an empty read would look the same.
    if (n == 0) return Io::Closed;
    if (RetryAfterInterrupt()) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WouldBlock;
    error = static_cast<std::uint32_t>(errno);
    return Io::Failed;
  }
}

void AcknowledgeNow(Socket s) {
  // A server that sends a Telnet answer and then the reply would otherwise
  // hold the reply until a delayed acknowledgement (some 40 ms) releases it.
  const int on = 1;
  setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void Close(Socket s) { close(static_cast<int>(s)); }


}  // namespace net
