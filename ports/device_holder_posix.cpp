/*
 * Finds the processes that hold a device by reading /proc. Locks come from /proc/locks, matched by
 * filesystem device and inode; open descriptors come from the links in /proc/<pid>/fd, matched by
 * resolved path. FindDeviceHolder asks for a locker first and an opener second. Nothing is kept
 * between calls, so an answer is a snapshot that may be outdated once returned.
 */
#include "ports/device_holder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The flock holders of the file `st` names, from /proc/locks lines such as
// "1: FLOCK  ADVISORY  WRITE 4242 00:19:5 0 EOF" (device numbers in hex).
template <typename Visit>
void ForEachFlockHolder(const struct stat& st, Visit visit) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string id, kind, mode, access, where;
    long pid = -1;
    if (!(in >> id >> kind) || kind == "->") continue;  // a waiter, not a holder
    // Record locks taken with fcntl are listed under other kinds and are passed over.
    if (kind != "FLOCK" || !(in >> mode >> access >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
    // "00:19:5" reads as major 0, minor 25, inode 5. The match is on st_dev, the filesystem the
    // node lives on, not on st_rdev, the device it stands for. The local names can share a line
    // with the major and minor macros because those expand only before a parenthesis.
    if (major == major(st.st_dev) && minor == minor(st.st_dev) && inode == st.st_ino) visit(pid);
  }
}

// Calls `visit(pid)` for each process other than this one that holds `path`
// open, until it returns false.
template <typename Visit>
void ForEachOpener(const std::string& path, Visit visit) {
  // The links under fd show resolved paths, so a symbolic link to the device has to be resolved
  // before comparing. A path that cannot be resolved yields no visits.
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return;
  const std::string target = real;
  std::free(real);
  const long self = static_cast<long>(getpid());
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  bool more = true;
  while (more) {
    dirent* p = readdir(proc);
    if (p == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(p->d_name, &end, 10);
    // Only names that are numbers throughout are processes; "self" and "locks" are skipped here.
    if (end == p->d_name || *end != '\0' || pid == self) continue;
    const std::string fds = std::string("/proc/") + p->d_name + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr) continue;  // gone, or another user's
    bool holds = false;
    while (dirent* f = readdir(dir)) {
      char link[PATH_MAX];
      // readlink adds no terminating null, so the string is built from the returned length. For
      // "." and "..", which are no links, it returns -1.
      const ssize_t n = readlink((fds + "/" + f->d_name).c_str(), link, sizeof link - 1);
      if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == target) holds = true;
    }
    closedir(dir);
    // Called after the inner loop, so a process with several descriptors on the device is reported
    // once.
    if (holds) more = visit(pid);
  }
  closedir(proc);
}

long FindOpener(const std::string& path) {
  long found = -1;
  ForEachOpener(path, [&found](long pid) {
    found = pid;
    return false;
  });
  return found;
}

}  // namespace

long FindDeviceLocker(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  const long self = static_cast<long>(getpid());
  long holder = -1;
  ForEachFlockHolder(st, [&](long pid) {
    // The scan cannot be stopped early: when several processes share the lock, the last one listed
    // is returned.
    if (pid != self) holder = pid;
  });
  return holder;
}

long FindDeviceOpener(const std::string& path) { return FindOpener(path); }

std::vector<long> FindDeviceOpeners(const std::string& path) {
  std::vector<long> openers;
  ForEachOpener(path, [&openers](long pid) {
    openers.push_back(pid);
    return true;
  });
  return openers;
}

long FindDeviceHolder(const std::string& path) {
  const long locker = FindDeviceLocker(path);
  return locker >= 0 ? locker : FindOpener(path);
}

std::string ProcessName(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  // A process that is gone leaves the stream failed and the name empty; getline also drops the
  // line break that ends comm.
  std::getline(comm, name);
  return name;
}

bool DeviceIsLocked(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  bool locked = false;
  // Unlike FindDeviceLocker, this counts a lock held by the calling process.
  ForEachFlockHolder(st, [&](long) { locked = true; });
  return locked;
}
