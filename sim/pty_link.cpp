#include "sim/pty_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "ports/device_holder.h"

namespace {

constexpr const char* kPtyFolder = "/dev/pts/";
constexpr const char* kSimulatorName = "m2100-sim";

// What the link at `path` leads to, as written; empty when it is no link.
std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

const char* KindOf(mode_t mode) {
  if (S_ISREG(mode)) return "a file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

// A running simulator that serves `device`: it keeps the device side open
// for as long as it runs. -1 when none is seen.
long SimulatorServing(const std::string& device) {
  for (const long pid : FindDeviceOpeners(device)) {
    if (ProcessName(pid) == kSimulatorName) return pid;
  }
  return -1;
}

// Why the thing at `path` must stay, or empty when it is a link the
// simulator may take over.
std::string WhyItStays(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISLNK(st.st_mode)) return std::string("it is ") + KindOf(st.st_mode) + ", not a link; left as it is";
  const std::string target = LinkTarget(path);
  struct stat to {};
  if (stat(path.c_str(), &to) != 0) {
    // A link to nothing: the leftover of a simulator that was killed.
    if (errno == ENOENT) return {};
    return "it links to " + target + ", which cannot be checked (" + std::strerror(errno) + "); left as it is";
  }
  if (target.rfind(kPtyFolder, 0) != 0 || !S_ISCHR(to.st_mode)) {
    return "it links to " + target + ", not to a pseudo-terminal; left as it is";
  }
  if (const long pid = SimulatorServing(target); pid >= 0) {
    return "it links to " + target + ", which the simulator with process id " + std::to_string(pid) +
           " serves; left as it is";
  }
  return {};
}

}  // namespace

PtyLink::~PtyLink() { Remove(); }

std::string PtyLink::Make(const std::string& path, const std::string& device) {
  if (symlink(device.c_str(), path.c_str()) != 0) {
    if (errno != EEXIST) return std::string("cannot link ") + path + ": " + std::strerror(errno);
    if (const std::string why = WhyItStays(path); !why.empty()) return "cannot link " + path + ": " + why;
    const std::string beside = path + ".new-" + std::to_string(getpid());
    unlink(beside.c_str());  // a leftover of a run with this process id
    if (symlink(device.c_str(), beside.c_str()) != 0) {
      return "cannot link " + beside + ": " + std::strerror(errno);
    }
    if (rename(beside.c_str(), path.c_str()) != 0) {
      const int error = errno;
      unlink(beside.c_str());
      return "cannot replace the link " + path + ": " + std::strerror(error);
    }
  }
  path_ = path;
  device_ = device;
  return {};
}

void PtyLink::Remove() {
  if (path_.empty()) return;
  if (LinkTarget(path_) == device_) unlink(path_.c_str());
  path_.clear();
}
