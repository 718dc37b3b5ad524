#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop_signals.h"
#include "sim/fd_line.h"

SimLine::Wait FdLine::WaitForInput(std::int64_t us) {
  const timespec timeout{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  pollfd p{fd_, POLLIN, 0};
  const int r = ppoll(&p, 1, &timeout, nullptr);
  if (r < 0 && errno == EINTR) return Wait::Interrupted;
  if (r < 0) {
    lostError_ = errno;
    return Wait::Lost;
  }
  if (r == 0) return Wait::Timeout;
  if (p.revents & POLLIN) return Wait::Input;
  return Wait::Lost;  // POLLHUP, POLLERR, POLLNVAL
}

long FdLine::Read(std::uint8_t* buffer, std::size_t size) {
  const ssize_t n = read(fd_, buffer, size);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  if (n < 0) {
    lostError_ = errno;
    return kLost;
  }
  // A pseudo-terminal's master never reads 0 while the simulator holds the
  // device side; a socket does once the client has shut down its sending.
  if (n == 0) return kInputEnded;
  return static_cast<long>(n);
}

bool FdLine::Write(const std::uint8_t* bytes, std::size_t count) {
  std::size_t sent = 0;
  while (sent < count) {
    const ssize_t n = write(fd_, bytes + sent, count - sent);
    if (n < 0 && RetryAfterInterrupt()) continue;
    if (n < 0) {
      lostError_ = errno;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}
