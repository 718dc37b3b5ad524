#include <windows.h>

#include "serial/device_name.h"
#include "serial/win_text.h"

std::string ResolveDeviceName(const std::string& name) {
  // \\.\COM<n> is the system's own, unless M2100_COM<n> maps it elsewhere.
  if (name.compare(0, sizeof COM_DEVICE_PREFIX - 1, COM_DEVICE_PREFIX) != 0) return name;
  const int n = ComNumber(name);
  if (n < 0) return name;
  const std::wstring variable = L"M2100_COM" + std::to_wstring(n);
  wchar_t value[1024];
  const DWORD length = GetEnvironmentVariableW(variable.c_str(), value, 1024);
  if (length == 0 || length >= 1024) return name;
  return WideToUtf8(std::wstring(value, length));
}
