#include "sim/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ports/device_holder.h"

namespace {

bool MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

PtyPair::~PtyPair() {
  CloseMaster();
  if (device_ >= 0) close(device_);
}

std::string PtyPair::Open() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return std::string("posix_openpt: ") + std::strerror(errno);
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) return std::string("unlockpt: ") + std::strerror(errno);
  const char* name = ptsname(master_);
  if (name == nullptr) return std::string("ptsname: ") + std::strerror(errno);
  devicePath_ = name;
  device_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (device_ < 0) return devicePath_ + ": " + std::strerror(errno);
  if (!MakeRaw(device_)) return devicePath_ + ": " + std::strerror(errno);
  return {};
}

void PtyPair::ReleaseIfClientGone() {
  int exclusive = 0;
  if (device_ < 0 || ioctl(device_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return;
  // A console holds its flock for as long as it has the line open; the
  // kernel drops it with the console's last descriptor. A program that takes
  // no lock (ser2net serving the line, say) still holds it while it has it
  // open.
  if (DeviceIsLocked(devicePath_) || FindDeviceHolder(devicePath_) >= 0) return;
  ioctl(device_, TIOCNXCL);
  MakeRaw(device_);
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyPair::HangUpWhenDrained(int maxMs) {
  // What was written reaches the device side a moment later: wait for it to
  // show up there (briefly; the console may already have taken it), then for
  // the console to take it.
  auto waiting = [this] {
    int n = 0;
    return device_ >= 0 && ioctl(device_, FIONREAD, &n) == 0 ? n : 0;
  };
  int waited = 0;
  for (; waited < 200 && waiting() == 0; waited += 5) poll(nullptr, 0, 5);
  for (; waited < maxMs && waiting() > 0; waited += 5) poll(nullptr, 0, 5);
  CloseMaster();
}
