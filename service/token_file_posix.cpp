// Writing the token file on POSIX: mode 0600 from its creation on, so that
// no other user can read it even for a moment.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "log/log_platform.h"
#include "platform/system_text.h"
#include "service/token.h"

namespace {

// Writes `text` to a new file `path`, mode 0600 from its creation on.
// `opened` says whether `path` is a file of this write's, to remove on a
// failure; anything else found there is left as it is.
bool WriteNewFile(const std::string& path, const std::string& text, std::string& error, bool& opened) {
  opened = false;
  const std::string notAFile = path + " is there and is not a regular file";
  // Not a link, and not a pipe put there in a shared folder (a write would
  // wait for a reader for ever): O_NONBLOCK refuses one with no reader.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = errno == ENXIO || errno == ELOOP ? notAFile : std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = notAFile;
    close(fd);
    return false;
  }
  opened = true;
  // A file left there keeps its mode through O_CREAT: set it.
  bool ok = fchmod(fd, 0600) == 0;
  ok = ok && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ok && fsync(fd) == 0;
  if (!ok) error = std::strerror(errno);
  if (close(fd) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace

std::string DefaultTokenFile() {
  const std::string folder = UserLogFolder();
  return folder.empty() ? std::string() : folder + "/m2100d.token";
}

bool WriteTokenFile(const std::string& path, const std::string& token, std::string& error) {
  // Written beside it and renamed over it: a write that fails half-way (a
  // full disk) leaves the token there before whole, and nothing of its own,
  // not even the folders it made.
  std::vector<std::string> made;
  const auto slash = path.rfind('/');
  const bool folders = slash == std::string::npos || slash == 0 || MakeFolders(path.substr(0, slash), error, &made);
  const std::string fresh = path + ".new";
  bool opened = false;
  bool ok = folders && WriteNewFile(fresh, token + "\n", error, opened);
  if (ok && rename(fresh.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    if (opened) unlink(fresh.c_str());
    RemoveMadeFolders(made);
  }
  return ok;
}

bool TokenFilePrivate(const std::string& path, std::string& error) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (info.st_uid != geteuid()) {
    error = "it belongs to another user; the token must be this user's own";
    return false;
  }
  if ((info.st_mode & 077) != 0) {
    error = "other users may read or change it (chmod 600 " + path + ")";
    return false;
  }
  return true;
}
