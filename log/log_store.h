// The files the write-through log keeps, behind a small interface so that a
// test can make a write fail as a full disk does.
#pragma once

#include <cstdint>
#include <string>

class LogStore {
 public:
  virtual ~LogStore() = default;
  // Opens `path` for appending, created when missing; false, with the
  // system's reason in `error`. Closes what was open first.
  virtual bool Open(const std::string& path, std::string& error) = 0;
  // The bytes in the open file (0 when none is open).
  virtual std::uint64_t Size() const = 0;
  // Hands `bytes` to the system at once, nothing kept back in this process;
  // false, with the reason, when not all of them were taken.
  virtual bool Write(const std::string& bytes, std::string& error) = 0;
  virtual void Close() = 0;
  // Renames `from` over `to`; false when it could not.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // Removes the file if it is there.
  virtual void Remove(const std::string& path) = 0;
};

// The system's files: std::FILE unbuffered, paths in UTF-8.
class FileLogStore : public LogStore {
 public:
  FileLogStore() = default;
  ~FileLogStore() override { Close(); }
  FileLogStore(const FileLogStore&) = delete;
  FileLogStore& operator=(const FileLogStore&) = delete;

  bool Open(const std::string& path, std::string& error) override;
  std::uint64_t Size() const override { return size_; }
  bool Write(const std::string& bytes, std::string& error) override;
  void Close() override;
  bool Rename(const std::string& from, const std::string& to) override;
  void Remove(const std::string& path) override;

 private:
  std::FILE* stream_ = nullptr;
  std::uint64_t size_ = 0;
};
