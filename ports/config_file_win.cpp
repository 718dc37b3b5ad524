/*
 * Locates, reads and replaces the ports file with Win32 calls, taking UTF-8 paths and working in
 * UTF-16. A replacement resolves a link, makes the folder, writes and flushes a temporary file
 * beside the target, closes it and moves it over the target. Once the temporary file exists, a
 * failed step deletes it and returns a message, leaving the move as the only step that touches the
 * target.
 */
#include <windows.h>

#include "ports/config_file.h"
#include "serial/serial_platform.h"
#include "platform/win_text.h"

namespace {

std::string SystemText(DWORD error) { return SystemErrorText(error); }

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// Where a symbolic link (or other reparse point) at `path` leads, the path
// itself when it is none; empty, with the reason in `error`, for a link that
// leads nowhere.
std::wstring FinalTarget(const std::wstring& path, std::string& error) {
  // A path that does not exist yet is returned as it is, which lets ReplaceTextFile create a new
  // file.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  // Access 0 is enough to ask for the name. Without FILE_FLAG_OPEN_REPARSE_POINT the open follows
  // the link to its end, and FILE_FLAG_BACKUP_SEMANTICS lets it open a folder too.
  const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = SystemText(GetLastError());
    return {};
  }
  std::wstring target(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
  // A buffer that is too small makes the call return the size it needs, null included; on success
  // it returns the length without the null, which is below the buffer's size.
  if (n >= target.size()) {
    target.resize(n);
    n = GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
  }
  // Read before CloseHandle, which may change the last error.
  const DWORD finalError = GetLastError();
  CloseHandle(file);
  if (n == 0 || n >= target.size()) {
    error = SystemText(finalError);
    return {};
  }
  target.resize(n);
  // "\\?\C:\..." names a drive's file as plainly "C:\..." does.
  if (target.size() > 6 && target.compare(0, 4, L"\\\\?\\") == 0 && target[5] == L':') target.erase(0, 4);
  // A target on a share, "\\?\UNC\server\...", has no colon at index 5 and keeps its prefix.
  return target;
}

}  // namespace

std::string PortsFilePath() {
  const auto appData = EnvironmentText("APPDATA");
  if (!appData) return {};
  return *appData + "\\VEK_RT_Com_M2100\\ports.conf";
}

FileRead ReadTextFile(const std::string& path, std::string& text, std::string& error) {
  // A folder at this path makes the open fail, since FILE_FLAG_BACKUP_SEMANTICS is not given, and
  // so ends as kFailed.
  const HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return FileRead::kMissing;
    error = SystemText(code);
    return FileRead::kFailed;
  }
  // A pipe or a device there would hold the program's start until it wrote.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    error = "not a plain file but a pipe or a device";
    CloseHandle(file);
    return FileRead::kFailed;
  }
  // A read error further on leaves the part read so far in text, so its content counts only with
  // kRead.
  text.clear();
  char buffer[4096];
  DWORD n = 0;
  for (;;) {
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      error = SystemText(GetLastError());
      CloseHandle(file);
      return FileRead::kFailed;
    }
    if (n == 0) break;
    text.append(buffer, n);
  }
  CloseHandle(file);
  return FileRead::kRead;
}

std::optional<std::string> ReplaceTextFile(const std::string& linkOrFile, const std::string& text) {
  std::string error;
  // Through a symbolic link: its target is replaced, from beside it, and the
  // link kept.
  const std::wstring wide = FinalTarget(Utf8ToWide(linkOrFile), error);
  if (wide.empty()) return "cannot follow the link " + linkOrFile + ": " + error;
  const std::string path = WideToUtf8(wide);
  const std::wstring folder = FolderOf(wide);
  if (!MakeFolders(WideToUtf8(folder), error, nullptr, FolderAccess::kShared)) return "cannot make the folder " + WideToUtf8(folder) + ": " + error;
  // Beside the target, so the move stays on one volume; the process id keeps two programs saving
  // at once from sharing a temporary file.
  const std::wstring temp = wide + L".new" + std::to_wstring(GetCurrentProcessId());
  // Share mode 0 keeps others from opening the file while it is written, and CREATE_ALWAYS empties
  // one left behind under the same name.
  const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "cannot write in " + WideToUtf8(folder) + ": " + SystemText(GetLastError());
  DWORD written = 0;
  // The size is cut to 32 bits for the call, but written is compared with the full size, so a
  // longer text fails instead of being stored in part. The flush comes before the move so that the
  // new name does not lead to unwritten data.
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size() && FlushFileBuffers(file);
  const DWORD writeError = GetLastError();
  // Closed before the delete or the move, which would both fail while this unshared handle is
  // open.
  CloseHandle(file);
  if (!ok) {
    DeleteFileW(temp.c_str());
    return "cannot write " + WideToUtf8(temp) + ": " + SystemText(writeError);
  }
  if (!MoveFileExW(temp.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD moveError = GetLastError();
    DeleteFileW(temp.c_str());
    return "cannot replace " + path + ": " + SystemText(moveError);
  }
  return std::nullopt;
}

