#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/replacement_file.h"
#include "platform/system_text.h"
#include "platform/win_text.h"

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// What is at `path` now: nothing, a disk file, or something else (NUL,
// CON, a pipe), the last opened for writing in `direct`.
enum class Existing { None, DiskFile, Other, Refused };

Existing Look(const std::wstring& path, HANDLE& direct, DWORD& error) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A folder cannot take a report's place; a read-only file would refuse
    // it only at the end, after the run.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      error = ERROR_DIRECTORY;
      return Existing::Refused;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      error = ERROR_ACCESS_DENIED;
      return Existing::Refused;
    }
  }
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Existing::None;
    // Held open by another program without sharing (a spreadsheet has it):
    // the rename at the end would fail, so say it now.
    return Existing::Refused;
  }
  if (GetFileType(h) == FILE_TYPE_DISK) {
    CloseHandle(h);
    return Existing::DiskFile;
  }
  direct = h;
  return Existing::Other;
}

}  // namespace

void ReplacementFile::CloseHandleOnly() {
  if (handle_ == kNoHandle) return;
  CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}

bool ReplacementFile::Open(const std::string& target) {
  Discard();
  error_.clear();
  direct_ = false;
  target_ = target;
  HANDLE direct = INVALID_HANDLE_VALUE;
  DWORD lookError = 0;
  switch (Look(Utf8ToWide(target), direct, lookError)) {
    case Existing::Refused:
      error_ = SystemErrorText(lookError);
      return false;
    case Existing::Other:
      handle_ = reinterpret_cast<std::intptr_t>(direct);
      direct_ = true;
      return true;
    case Existing::None:
    case Existing::DiskFile:
      break;
  }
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
  if (direct_) {
    CloseHandleOnly();
    return true;
  }
  if (!FlushFileBuffers(AsHandle(handle_))) return Fail(GetLastError());
  CloseHandleOnly();
  if (!MoveFileExW(Utf8ToWide(temporary_).c_str(), Utf8ToWide(target_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Whole but not in place: kept where it is, and said.
    error_ = SystemErrorText(GetLastError()) + "; what was written is in " + temporary_;
    temporary_.clear();
    return false;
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
