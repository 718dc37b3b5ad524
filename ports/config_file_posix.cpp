#include "ports/config_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/link_target.h"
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

// What a path that is no plain file names, for a warning.
std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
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
  // Non-blocking: the open of a FIFO with no writer, or of a serial device
  // waiting for carrier, would otherwise hold the program's start for ever.
  // Looked at before it is opened: opening a serial device raises its
  // modem lines, which a device must not see for a file it is not.
  if (struct stat before {}; stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    error = "not a plain file but " + KindOf(before.st_mode);
    return FileRead::kFailed;
  }
  int fd;
  do fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && RetryAfterInterrupt());
  if (fd < 0) {
    const int openError = errno;
    if (openError == ENOENT || openError == ENOTDIR) return FileRead::kMissing;
    // A file this user cannot even see (a folder on the way closed to them)
    // may well be there: taking it for none would open another device than
    // the one it maps.
    struct stat st {};
    error = SystemText(openError);
    if (stat(path.c_str(), &st) != 0 && errno == EACCES) error += "; a folder on the way is closed to this user";
    return FileRead::kFailed;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = SystemText(errno);
    close(fd);
    return FileRead::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a plain file but " + KindOf(st.st_mode);
    close(fd);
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

std::optional<std::string> ReplaceTextFile(const std::string& linkOrFile, const std::string& text) {
  // Through a symbolic link (a dotfile set-up keeps the file elsewhere): the
  // temporary file goes beside the link's target and is renamed over it, so
  // the link stays and the target changes whole.
  const std::string path = FinalLinkTarget(linkOrFile);
  if (path.empty()) return "cannot follow the link " + linkOrFile + ": " + SystemText(errno);
  const std::string folder = FolderOf(path);
  std::string error;
  // Settings others read too: a service under its own user reads the
  // administrator's file.
  if (!MakeFolders(folder, error, nullptr, FolderAccess::kShared)) return "cannot make the folder " + folder + ": " + error;
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return "cannot write in " + folder + ": " + SystemText(errno);
  // Keep the mode of the file it replaces; a new one is the user's own.
  struct stat st {};
  if (fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644) != 0) {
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

