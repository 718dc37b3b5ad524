/*
 * Answers for error texts, environment variables and folders with POSIX calls. Making a folder
 * recurses upward until a path exists, then creates downward; errors travel as errno values until
 * the public overload turns them into text.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/system_text.h"

namespace {

// "a/b" gives "a", "/a" gives "/" and a bare "a" gives ".", the two values at which the climb
// ends.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

bool MakeFolders(const std::string& folder, int& error, std::vector<std::string>* made) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    error = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return error == 0;
  }
  if (folder != "/" && folder != ".") {
    if (!MakeFolders(FolderOf(folder), error, made)) return false;
  }
  // For "a/b/" the parent is "a/b", made one level up, so this mkdir meets EEXIST: that counts as
  // success and adds nothing to `made`.
  if (mkdir(folder.c_str(), 0700) == 0) {
    if (made != nullptr) made->push_back(folder);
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

bool MakeFolders(const std::string& folder, std::string& error, std::vector<std::string>* made) {
  int code = 0;
  if (MakeFolders(folder, code, made)) return true;
  error = SystemErrorText(static_cast<std::uint32_t>(code));
  return false;
}

void RemoveMadeFolders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
}
