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

}  // namespace

std::string PortsFilePath() {
  const auto appData = EnvironmentText("APPDATA");
  if (!appData) return {};
  return *appData + "\\VEK_RT_Com_M2100\\ports.conf";
}

FileRead ReadTextFile(const std::string& path, std::string& text, std::string& error) {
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
  std::string error;
  if (!MakeFolders(WideToUtf8(folder), error)) return "cannot make the folder " + WideToUtf8(folder) + ": " + error;
  const std::wstring temp = wide + L".new" + std::to_wstring(GetCurrentProcessId());
  const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "cannot write in " + WideToUtf8(folder) + ": " + SystemText(GetLastError());
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size() && FlushFileBuffers(file);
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

