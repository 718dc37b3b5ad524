/*
 * Reads and replaces small text files through the wide-character Win32 calls, taking and returning
 * UTF-8. ReplaceTextFile makes the folder, writes a temporary file beside the target and moves it
 * over the old one, so a failed write leaves the old file as it was. ReadTextFile tells a missing
 * file from one that cannot be read. PortsFilePath gives an empty path when EnvironmentText finds
 * no value.
 */
#include <windows.h>

#include "serial/config_file.h"
#include "serial/serial_platform.h"
#include "serial/win_text.h"

namespace {

std::string SystemText(DWORD error) { return SystemErrorText(error); }

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// Works upwards first: a missing parent is made by recursion before the folder itself. A path that
// exists but is a file fails with ERROR_DIRECTORY.
bool MakeFolders(const std::wstring& folder, DWORD& error) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    error = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
    return error == 0;
  }
  const std::wstring parent = FolderOf(folder);
  // The size test ends the recursion at a drive or at the current folder: "C:\a" has the parent
  // "C:" (2 characters) and "a" has ".", and neither is created.
  if (parent != folder && parent.size() > 2 && !MakeFolders(parent, error)) return false;
  // Another process may make the folder after the check above; that counts as success.
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    error = GetLastError();
    return false;
  }
  return true;
}

}  // namespace

std::string PortsFilePath() {
  const auto appData = EnvironmentText("APPDATA");
  if (!appData) return {};
  return *appData + "\\VEK_RT_Com_M2100\\ports.conf";
}

FileRead ReadTextFile(const std::string& path, std::string& text, std::string& error) {
  // Sharing for delete lets another process move a new file over this one while it is being read.
  const HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return FileRead::kMissing;
    error = SystemText(code);
    return FileRead::kFailed;
  }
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

std::optional<std::string> ReplaceTextFile(const std::string& path, const std::string& text) {
  const std::wstring wide = Utf8ToWide(path);
  const std::wstring folder = FolderOf(wide);
  DWORD error = 0;
  if (!MakeFolders(folder, error)) return "cannot make the folder " + WideToUtf8(folder) + ": " + SystemText(error);
  // The process id keeps two processes from writing the same temporary file, and the shared folder
  // keeps the move within one volume.
  const std::wstring temp = wide + L".new" + std::to_wstring(GetCurrentProcessId());
  const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "cannot write in " + WideToUtf8(folder) + ": " + SystemText(GetLastError());
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size() && FlushFileBuffers(file);
  // Taken before CloseHandle, which may change the thread's error code.
  const DWORD writeError = GetLastError();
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

std::optional<std::string> EnvironmentText(const std::string& name) {
  const std::wstring variable = Utf8ToWide(name);
  // With no buffer the call returns the size including the terminator: 5 for a value of 4
  // characters, 1 for an empty one, 0 for an unset one. Empty and unset are thus treated alike.
  const DWORD size = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(variable.c_str(), value.data(), size);
  // A result of `size` or more means the value grew between the two calls.
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return WideToUtf8(value);
}
