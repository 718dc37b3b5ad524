#include "ports/config_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/stop_signals.h"
#include "serial/serial_platform.h"

namespace {

std::string SystemText(int error) { return SystemErrorText(static_cast<std::uint32_t>(error)); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && RetryAfterInterrupt()) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string PortsFilePath() {
  std::string base;
  if (auto config = EnvironmentText("XDG_CONFIG_HOME"); config && (*config)[0] == '/') {
    base = *config;
  } else if (auto home = EnvironmentText("HOME")) {
    base = *home + "/.config";
  } else if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
    base = std::string(user->pw_dir) + "/.config";
  } else {
    return {};
  }
  return base + "/VEK_RT_Com_M2100/ports.conf";
}

FileRead ReadTextFile(const std::string& path, std::string& text, std::string& error) {
  int fd;
  do fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && RetryAfterInterrupt());
  if (fd < 0) {
    const int openError = errno;
    // A file this user cannot even see (a folder on the way closed to them)
    // is as good as none; one they see but may not read is worth a word.
    struct stat st {};
    if (openError == ENOENT || openError == ENOTDIR || stat(path.c_str(), &st) != 0) return FileRead::kMissing;
    error = SystemText(openError);
    return FileRead::kFailed;
  }
  text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && RetryAfterInterrupt()) continue;
    if (n < 0) {
      error = SystemText(errno);
      close(fd);
      return FileRead::kFailed;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return FileRead::kRead;
}

std::optional<std::string> ReplaceTextFile(const std::string& path, const std::string& text) {
  const std::string folder = FolderOf(path);
  std::string error;
  if (!MakeFolders(folder, error)) return "cannot make the folder " + folder + ": " + error;
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return "cannot write in " + folder + ": " + SystemText(errno);
  // Keep the mode of the file it replaces; a new one is the user's own.
  struct stat st {};
  if (fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644) != 0) {
    const int modeError = errno;
    close(fd);
    unlink(temp.c_str());
    return "cannot set the mode of " + temp + ": " + SystemText(modeError);
  }
  const bool written = WriteAll(fd, text) && fsync(fd) == 0;
  const int writeError = errno;
  if (close(fd) != 0 || !written) {
    unlink(temp.c_str());
    return "cannot write " + temp + ": " + SystemText(written ? errno : writeError);
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int renameError = errno;
    unlink(temp.c_str());
    return "cannot replace " + path + ": " + SystemText(renameError);
  }
  return std::nullopt;
}

