#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/link_target.h"
#include "platform/replacement_file.h"
#include "platform/system_text.h"

namespace {

mode_t NewFileMode(const std::string& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) return st.st_mode & 0777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Paths that name a stream rather than a file (/dev/stdout, /dev/fd/3,
// /proc/self/fd/1): written as they are, never replaced.
bool NamesAStream(const std::string& path) { return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0; }

}  // namespace

void ReplacementFile::CloseHandleOnly() {
  if (handle_ == kNoHandle) return;
  close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

bool ReplacementFile::Open(const std::string& target) {
  Discard();
  error_.clear();
  direct_ = false;
  struct stat st {};
  const bool exists = stat(target.c_str(), &st) == 0;  // through every link
  if (exists && S_ISDIR(st.st_mode)) {
    error_ = SystemErrorText(EISDIR);
    return false;
  }
  if (!exists && NamesAStream(target)) {
    error_ = SystemErrorText(ENOENT);
    return false;
  }
  if (exists && (!S_ISREG(st.st_mode) || NamesAStream(target))) {
    // Non-blocking, so that a FIFO with no reader fails rather than waits.
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      error_ = errno == ENXIO ? std::string("nobody reads it") : SystemErrorText(static_cast<std::uint32_t>(errno));
      return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle_ = fd;
    direct_ = true;
    target_ = target;
    return true;
  }
  target_ = FinalLinkTarget(target);
  if (target_.empty()) {
    error_ = SystemErrorText(static_cast<std::uint32_t>(errno));
    return false;
  }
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
  const int fd = static_cast<int>(handle_);
  if (direct_) {
    handle_ = kNoHandle;
    return close(fd) == 0 || errno == EINTR || Fail(static_cast<std::uint32_t>(errno));
  }
  if (fsync(fd) != 0 && errno != EINVAL) return Fail(static_cast<std::uint32_t>(errno));
  handle_ = kNoHandle;
  if (close(fd) != 0 && errno != EINTR) return Fail(static_cast<std::uint32_t>(errno));
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    // Whole but not in place: kept where it is, and said.
    error_ = SystemErrorText(static_cast<std::uint32_t>(errno)) + "; what was written is in " + temporary_;
    temporary_.clear();
    return false;
  }
  temporary_.clear();
  return true;
}

void ReplacementFile::Discard() {
  CloseHandleOnly();
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  temporary_.clear();
}
