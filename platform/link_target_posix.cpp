/*
 * Follows symbolic links one hop at a time to the first path that is not a link or cannot be
 * examined.
 */
#include "platform/link_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace

std::string FinalLinkTarget(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    // A link may report size 0, hence the fixed room.
    std::string target(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096, '\0');
    const ssize_t n = readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return {};
    target.resize(static_cast<std::size_t>(n));
    at = (!target.empty() && target[0] == '/') ? target : FolderOf(at) + "/" + target;
  }
  // Forty hops without an end count as a loop.
  errno = ELOOP;
  return {};
}
