/*
 * Implements the error text, environment and folder calls of system_text.h with the C library and
 * POSIX calls. Making a folder climbs to the first ancestor that exists and creates downwards as
 * the recursion returns, carrying an errno value that the public overload turns into text.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/system_text.h"

namespace {

// "/a/b" gives "/a", "/a" gives "/", "a" gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

bool MakeFolders(const std::string& folder, int& error, std::vector<std::string>* made, mode_t mode) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    error = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return error == 0;
  }
  // FolderOf returns these two unchanged, so climbing further would never end.
  if (folder != "/" && folder != ".") {
    if (!MakeFolders(FolderOf(folder), error, made, mode)) return false;
  }
  if (mkdir(folder.c_str(), mode) == 0) {
    // Listed before the chmod, so that a folder whose chmod fails can still be removed by the
    // caller. One found through EEXIST is not listed: for "/a/b/" the recursion has already made
    // "/a/b".
    if (made != nullptr) made->push_back(folder);
    // The umask takes bits away at mkdir (a service's 0077, an admin's
    // 0027); a shared folder needs them all the same.
    if (chmod(folder.c_str(), mode) != 0) {
      error = errno;
      return false;
    }
  } else if (errno != EEXIST) {
    error = errno;
    return false;
  }
  return true;
}

}  // namespace

std::string SystemErrorText(std::uint32_t code) { return std::strerror(static_cast<int>(code)); }

std::optional<std::string> EnvironmentText(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool MakeFolders(const std::string& folder, std::string& error, std::vector<std::string>* made,
                 FolderAccess access) {
  int code = 0;
  if (MakeFolders(folder, code, made, access == FolderAccess::kShared ? 0755 : 0700)) return true;
  error = SystemErrorText(static_cast<std::uint32_t>(code));
  return false;
}

void RemoveMadeFolders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
}
