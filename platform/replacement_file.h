// A file written whole or not at all: the text goes to a new file beside the
// target, which takes the target's place only when Commit succeeds. A run
// that fails, is stopped or dies leaves the target as it was; a file not
// committed is removed when the object goes. A target that is no plain file
// (a FIFO, a device, /dev/stdout, NUL) is written directly, as it stands.
#pragma once

#include <cstdint>
#include <string>

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile() { Discard(); }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Makes the new file in the target's folder (a symbolic link's target
  // is the one replaced, and the link kept); false, with Error(), when it
  // cannot be made: the folder is missing or not writable.
  bool Open(const std::string& target);
  bool IsOpen() const { return handle_ != kNoHandle; }
  // Appends `text` now; false, with Error(), when it could not.
  bool Write(const std::string& text);
  // Puts the new file in the target's place; false, with Error(), when
  // it could not (the target is then as it was, and the new file kept,
  // its path in the error, so that nothing written is lost).
  bool Commit();
  // Removes the new file, leaving the target as it was.
  void Discard();

  const std::string& Target() const { return target_; }
  // The new file's path while it is open.
  const std::string& TemporaryPath() const { return temporary_; }
  const std::string& Error() const { return error_; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  bool Fail(std::uint32_t code);
  void CloseHandleOnly();

  std::intptr_t handle_ = kNoHandle;  // a descriptor, or a Windows handle
  bool direct_ = false;               // writing to the target itself
  std::string target_;
  std::string temporary_;
  std::string error_;
};
