/*
 * Turns device names into Win32 paths: a bare COM name gains the device prefix, which COM10 and
 * above need, and other names pass unchanged.
 */
#include "serial/port_map.h"
#include "serial/serial_platform_win.h"
#include "serial/win_text.h"

// \\.\COM<n> is the system's own.
std::string DefaultComDevice(int n) { return ComDeviceName(n); }

std::wstring Win32DevicePath(const std::string& device) {
  const int n = ComNumber(device);
  if (n >= 0 && device.find('\\') == std::string::npos) return Utf8ToWide(ComDeviceName(n));
  return Utf8ToWide(device);
}
