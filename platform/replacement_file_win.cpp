#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/replacement_file.h"
#include "platform/system_text.h"
#include "platform/win_text.h"

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

bool ReplacementFile::Fail(std::uint32_t code) {
  error_ = SystemErrorText(code);
  Discard();
  return false;
}

void ReplacementFile::CloseHandleOnly() {
  if (handle_ == kNoHandle) return;
  CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}

bool ReplacementFile::Open(const std::string& target) {
  Discard();
  error_.clear();
  target_ = target;
  const std::size_t slash = target_.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  // A name no other run picks: the process and a counter.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%lx-%u", static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    const std::string path = folder + "." + name + suffix;
    const HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(h);
      temporary_ = path;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  error_ = SystemErrorText(GetLastError());
  return false;
}

bool ReplacementFile::Write(const std::string& text) {
  if (handle_ == kNoHandle) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    if (!WriteFile(AsHandle(handle_), text.data() + done, want, &n, nullptr) || n == 0) return Fail(GetLastError());
    done += n;
  }
  return true;
}

bool ReplacementFile::Commit() {
  if (handle_ == kNoHandle) return false;
  if (!FlushFileBuffers(AsHandle(handle_))) return Fail(GetLastError());
  CloseHandleOnly();
  if (!MoveFileExW(Utf8ToWide(temporary_).c_str(), Utf8ToWide(target_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Fail(GetLastError());
  }
  temporary_.clear();
  return true;
}

void ReplacementFile::Discard() {
  CloseHandleOnly();
  if (temporary_.empty()) return;
  DeleteFileW(Utf8ToWide(temporary_).c_str());
  temporary_.clear();
}
