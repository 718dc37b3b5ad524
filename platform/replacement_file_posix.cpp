#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/replacement_file.h"
#include "platform/system_text.h"

namespace {

// The file a path names once its symbolic links are followed; the path
// itself when it names nothing yet (or a link that leads nowhere).
std::string FinalTarget(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

mode_t NewFileMode(const std::string& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool ReplacementFile::Fail(std::uint32_t code) {
  error_ = SystemErrorText(code);
  Discard();
  return false;
}

void ReplacementFile::CloseHandleOnly() {
  if (handle_ == kNoHandle) return;
  close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

bool ReplacementFile::Open(const std::string& target) {
  Discard();
  error_.clear();
  target_ = FinalTarget(target);
  const std::size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string pattern = folder + "." + name + ".XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = SystemErrorText(static_cast<std::uint32_t>(errno));
    return false;
  }
  handle_ = fd;
  temporary_ = pattern;
  // mkostemp makes the file for its owner alone; a report is an ordinary
  // file, and a replaced one keeps its mode.
  if (fchmod(fd, NewFileMode(target_)) != 0) return Fail(static_cast<std::uint32_t>(errno));
  return true;
}

bool ReplacementFile::Write(const std::string& text) {
  if (handle_ == kNoHandle) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(static_cast<int>(handle_), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;  // a file's write is always finished
    if (n <= 0) return Fail(static_cast<std::uint32_t>(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReplacementFile::Commit() {
  if (handle_ == kNoHandle) return false;
  if (fsync(static_cast<int>(handle_)) != 0 && errno != EINVAL) return Fail(static_cast<std::uint32_t>(errno));
  const int fd = static_cast<int>(handle_);
  handle_ = kNoHandle;
  if (close(fd) != 0 && errno != EINTR) return Fail(static_cast<std::uint32_t>(errno));
  if (rename(temporary_.c_str(), target_.c_str()) != 0) return Fail(static_cast<std::uint32_t>(errno));
  temporary_.clear();
  return true;
}

void ReplacementFile::Discard() {
  CloseHandleOnly();
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  temporary_.clear();
}
