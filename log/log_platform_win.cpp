#include <windows.h>

#include <direct.h>

#include "log/log_platform.h"

// The separator between the working directory and the file name.
const char LOG_FILE_PREFIX[] = "\\vek_rt_v1.0_";

namespace {

std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string utf8(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

}  // namespace

bool WorkingDirectory(std::string& directory, std::string& error) {
  wchar_t* path = _wgetcwd(nullptr, 0);
  if (path == nullptr) {
    error = "the working directory cannot be read";
    return false;
  }
  directory = Utf8(path);
  free(path);
  return true;
}

bool LocalTime(std::time_t when, std::tm& out) { return localtime_s(&out, &when) == 0; }

std::FILE* OpenForAppend(const std::string& path) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
  return _wfopen(wide.c_str(), L"ab");
}
