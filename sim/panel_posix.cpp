#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/panel.h"
#include "sim/panel_command.h"

namespace {

// How often the reader looks at its stop while the pipe is quiet.
constexpr int kStopPollMs = 100;
// A line longer than this is refused whole: nobody types one.
constexpr std::size_t kMaxLine = 200;

// Why what is at `path` must stay; empty when nothing is there or it is a
// pipe nobody reads (the leftover of a simulator that was killed), which is
// then removed.
std::string ClearWay(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::string() : std::strerror(errno);
  if (!S_ISFIFO(st.st_mode)) return "something other than a named pipe is there; left as it is";
  // Opening for writing without waiting fails with ENXIO when no one reads.
  const int probe = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (probe >= 0) {
    close(probe);
    return "another program reads that pipe; left as it is";
  }
  if (errno != ENXIO) return std::strerror(errno);
  if (unlink(path.c_str()) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

Panel::~Panel() { Close(); }

std::string Panel::Open(const std::string& path, Switcher& switcher, std::ostream& errors) {
  if (const std::string why = ClearWay(path); !why.empty()) return "--panel " + path + ": " + why;
  if (mkfifo(path.c_str(), 0600) != 0) return "--panel " + path + ": " + std::strerror(errno);
  // Held open for writing too, so the pipe never reads as ended when the
  // last writer closes: a reader would otherwise see an end at every echo.
  fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    const std::string error = std::strerror(errno);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unlink(path.c_str());
    return "--panel " + path + ": " + error;
  }
  path_ = path;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  // The reader takes no signal: a stop must reach the thread that serves
  // the line and wakes on it. A thread starts with its maker's mask.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  reader_ = std::thread([this, &switcher, &errors] { Read(switcher, errors); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return {};
}

void Panel::Close() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  struct stat st {};
  if (!path_.empty() && lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
    unlink(path_.c_str());
  }
  path_.clear();
}

void Panel::Read(Switcher& switcher, std::ostream& errors) {
  std::string line;
  bool overlong = false;
  char buffer[512];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kStopPollMs) <= 0) continue;  // quiet, or a signal: look at the stop again
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; ++i) {
      const char ch = buffer[i];
      if (ch != '\n') {
        if (line.size() < kMaxLine) line += ch;
        else overlong = true;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::optional<PanelCommand> command;
      if (overlong) {
        errors << "m2100-sim: panel: a line longer than " << kMaxLine << " characters; nothing changed" << std::endl;
      } else if (const auto error = ReadPanelLine(line, command)) {
        errors << "m2100-sim: panel: " << *error << "; nothing changed" << std::endl;
      } else if (command) {
        switcher.ApplyPanel(*command);
      }
      line.clear();
      overlong = false;
    }
  }
}
