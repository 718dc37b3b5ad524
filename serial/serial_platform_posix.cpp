#include "serial/serial_platform_posix.h"

#include "platform/clock.h"
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace {

// How long closing waits for queued output to go out before dropping it.
constexpr std::int64_t kCloseDrainMs = 500;

struct BaudEntry {
  std::uint32_t rate;
  speed_t speed;
};

constexpr BaudEntry kBauds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

int Fd(PortHandle h) { return static_cast<int>(h); }


}  // namespace

bool PosixSerialPlatform::Fail(int error) {
  lastError_ = static_cast<std::uint32_t>(error);
  return false;
}

bool PosixSerialPlatform::Valid(PortHandle h) {
  if (h < 0 || h > 0x7FFFFFFF || fcntl(Fd(h), F_GETFD) == -1) return Fail(EBADF);
  return true;
}

PortHandle PosixSerialPlatform::OpenExclusive(const std::string& path) {
  const std::string& device = path;  // as given: names are resolved before
  int fd;
  // O_NONBLOCK while opening, so a line without carrier cannot hang the open.
  // O_NONBLOCK stays: reads only take what is waiting, and a write that the
  // line does not take waits in poll, within its budget, not in the driver.
  do {
    fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && RetryAfterInterrupt());
  if (fd < 0) {
    Fail(errno);
    return kNoPort;
  }
  // flock beside TIOCEXCL: root passes TIOCEXCL, but not another holder's lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    Fail(error);
    return kNoPort;
  }
  termios saved{};
  if (isatty(fd) && tcgetattr(fd, &saved) == 0) {
    // Exclusive use is claimed only when the terminal grants it.
    if (ioctl(fd, TIOCEXCL) != 0) {
      const int error = errno;
      close(fd);
      Fail(error);
      return kNoPort;
    }
    original_[fd] = saved;
  }
  return fd;
}

bool PosixSerialPlatform::GetLineSettings(PortHandle h, LineSettings& settings) {
  if (!Valid(h)) return false;
  termios t{};
  if (tcgetattr(Fd(h), &t) != 0) return Fail(errno);
  const speed_t speed = cfgetospeed(&t);
  settings.baudRate = 0;
  for (const auto& b : kBauds) {
    if (b.speed == speed) settings.baudRate = b.rate;
  }
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  for (int i = 0; i < 4; ++i) {
    if ((t.c_cflag & CSIZE) == kSizes[i]) settings.dataBits = static_cast<std::uint8_t>(5 + i);
  }
  settings.parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? LineParity::Odd : LineParity::Even)
                                         : LineParity::None;
  settings.stopBits = (t.c_cflag & CSTOPB) ? LineStopBits::Two : LineStopBits::One;
  settings.parityCheck = (t.c_iflag & INPCK) != 0;
  settings.binaryMode = (t.c_lflag & ICANON) == 0;
  return true;
}

bool PosixSerialPlatform::SetLineSettings(PortHandle h, const LineSettings& settings) {
  if (!Valid(h)) return false;
  termios t{};
  if (tcgetattr(Fd(h), &t) != 0) return Fail(errno);
  const BaudEntry* baud = nullptr;
  for (const auto& b : kBauds) {
    if (b.rate == settings.baudRate) baud = &b;
  }
  // The console only ever asks for 8 data bits, no parity, 1 stop bit.
  if (baud == nullptr || settings.dataBits != 8 || settings.parity != LineParity::None ||
      settings.stopBits != LineStopBits::One) {
    return Fail(EINVAL);
  }
  // Raw 8-bit line: no line editing, echo, signals, character translation or
  // software flow control (XON/XOFF would swallow protocol bytes 0x11/0x13).
  // Hardware flow control stays as the driver had it.
  const tcflag_t hardwareFlow = t.c_cflag & CRTSCTS;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD | hardwareFlow;
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 0;  // reads never wait; only waiting bytes are asked for
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, baud->speed);
  cfsetospeed(&t, baud->speed);
  if (tcsetattr(Fd(h), TCSANOW, &t) != 0) return Fail(errno);
  // tcsetattr succeeds when any part of the change took: read it back.
  termios now{};
  if (tcgetattr(Fd(h), &now) != 0) return Fail(errno);
  const tcflag_t frame = CSIZE | PARENB | PARODD | CSTOPB;
  if ((now.c_cflag & frame) != (t.c_cflag & frame) || cfgetospeed(&now) != baud->speed) return Fail(EINVAL);
  return true;
}

// The driver's queues are its own; there is nothing to size on POSIX.
bool PosixSerialPlatform::SetQueueSizes(PortHandle h, std::uint32_t, std::uint32_t) { return Valid(h); }

// Nothing waits on line events; accepting the mask is all there is to do.
bool PosixSerialPlatform::SetEventMask(PortHandle h, std::uint32_t) { return Valid(h); }

bool PosixSerialPlatform::Purge(PortHandle h, std::uint32_t flags) {
  if (!Valid(h)) return false;
  const bool rx = (flags & (kPurgeRxClear | kPurgeRxAbort)) != 0;
  const bool tx = (flags & (kPurgeTxClear | kPurgeTxAbort)) != 0;
  if (!rx && !tx) return true;
  const int queue = rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH);
  if (tcflush(Fd(h), queue) != 0) return Fail(errno);
  return true;
}

bool PosixSerialPlatform::ClearErrors(PortHandle h, std::uint32_t& bytesWaiting) {
  bytesWaiting = 0;
  int waiting = 0;
  if (h < 0 || ioctl(Fd(h), FIONREAD, &waiting) != 0) return Fail(h < 0 ? EBADF : errno);
  bytesWaiting = waiting > 0 ? static_cast<std::uint32_t>(waiting) : 0;
  return true;
}

bool PosixSerialPlatform::Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) {
  got = 0;
  if (h < 0) return Fail(EBADF);
  if (want == 0) {
    // Nothing asked for; still tell a line that has gone from a quiet one.
    pollfd p{Fd(h), POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, 0);
    } while (r < 0 && RetryAfterInterrupt());
    if (r < 0) return Fail(errno);
    if (p.revents & POLLNVAL) return Fail(EBADF);
    if (p.revents & (POLLHUP | POLLERR)) return Fail(EIO);
    return true;
  }
  ssize_t n;
  do {
    n = read(Fd(h), buffer, want);
  } while (n < 0 && RetryAfterInterrupt());
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // nothing after all
  if (n < 0) return Fail(errno);
  if (n == 0) return Fail(EIO);  // bytes were waiting, so 0 means the line is gone
  got = static_cast<std::uint32_t>(n);
  return true;
}

bool PosixSerialPlatform::Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count,
                                std::uint32_t& written) {
  written = 0;
  if (h < 0) return Fail(EBADF);
  const std::int64_t deadline = MonotonicMs() + WRITE_BUDGET_MS;
  while (written < count) {
    const ssize_t n = write(Fd(h), bytes + written, count - written);
    if (n > 0) {
      written += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (RetryAfterInterrupt()) continue;
      return Fail(errno);
    }
    // The driver takes nothing now (output stopped by flow control, say):
    // wait until it does, within the budget.
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) return Fail(ETIMEDOUT);
    pollfd p{Fd(h), POLLOUT, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && !RetryAfterInterrupt()) return Fail(errno);
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return Fail(EIO);
  }
  return true;
}

void PosixSerialPlatform::Sleep(std::uint32_t ms) { PauseMs(ms); }

void PosixSerialPlatform::PollPause(PortHandle h, std::uint32_t ms) {
  // Ends as soon as input arrives or the line hangs up. A closed port has no
  // descriptor, and poll then only waits.
  pollfd p{h >= 0 ? Fd(h) : -1, POLLIN, 0};
  const std::int64_t deadline = MonotonicMs() + ms;
  for (;;) {
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) return;
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r >= 0 || !RetryAfterInterrupt()) return;
  }
}

void PosixSerialPlatform::Close(PortHandle h) {
  if (h < 0) return;
  const int fd = Fd(h);
  if (auto it = original_.find(fd); it != original_.end()) {
    // Closing a terminal waits for its output to drain (for up to 30 s on
    // Linux); output that flow control holds back would hold the close.
    // What has not gone out within a moment is dropped.
    const std::int64_t deadline = MonotonicMs() + kCloseDrainMs;
    int queued = 0;
    while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && MonotonicMs() < deadline) PauseMs(5);
    if (queued > 0) tcflush(fd, TCOFLUSH);
    tcsetattr(fd, TCSANOW, &it->second);
    ioctl(fd, TIOCNXCL);
    original_.erase(it);
  }
  close(fd);  // releases the flock too
}
