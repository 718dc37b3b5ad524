#include "log/log_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/open_file.h"

namespace {

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::u8path(utf8);  // a Windows path is the system's in UTF-16
}

}  // namespace

bool FileLogStore::Open(const std::string& path, std::string& error) {
  Close();
  std::FILE* stream = OpenFile(path, "ab");
  if (stream == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  // No buffer in this process: a line is the system's as soon as it is
  // written, and a process killed a moment later has lost none of it.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  std::error_code ec;
  const auto size = std::filesystem::file_size(PathOf(path), ec);
  size_ = ec ? 0 : static_cast<std::uint64_t>(size);
  stream_ = stream;
  return true;
}

bool FileLogStore::Write(const std::string& bytes, std::string& error) {
  if (stream_ == nullptr) {
    error = "no file is open";
    return false;
  }
  errno = 0;
  const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stream_);
  size_ += written;
  if (written == bytes.size() && std::fflush(stream_) == 0) return true;
  error = errno != 0 ? std::strerror(errno) : "the write was cut short";
  std::clearerr(stream_);  // the next line is tried afresh
  return false;
}

void FileLogStore::Close() {
  if (stream_ == nullptr) return;
  std::fclose(stream_);
  stream_ = nullptr;
  size_ = 0;
}

bool FileLogStore::Rename(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::rename(PathOf(from), PathOf(to), ec);
  return !ec;
}

void FileLogStore::Remove(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(PathOf(path), ec);
}
