/*
 * Learns a port's state by briefly opening it, and finds the machine's ports in the registry.
 * CheckDevice sorts the open's error into absent, held or otherwise failed, and leaves the process
 * ids at -1 and their names empty. ListSerialDevices fills just the path and kind of each entry.
 * Neither uses the root folder.
 */
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "ports/com_name.h"
#include "ports/device_survey.h"
#include "net/network_address.h"
#include "serial/serial_platform_win.h"
#include "platform/win_text.h"

DeviceCheck CheckDevice(const std::string& device, const std::string&) {
  DeviceCheck check;
  if (IsNetworkName(device)) {
    check.network = true;
    return check;
  }
  // The system tells whether a port is free only by opening it; it is
  // closed again at once, before anything is sent.
  const HANDLE handle =
      CreateFileW(Win32DevicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    check.exists = true;
    return check;
  }
  // Read at once, since a later system call could overwrite it.
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return check;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      // Windows opens a COM port for one program only and does not say which.
      check.exists = true;
      check.held = true;
      return check;
    default:
      check.exists = true;
      check.otherProblem = "error " + std::to_string(error);
      return check;
  }
}

std::vector<SerialDeviceInfo> ListSerialDevices(const std::string&) {
  std::vector<SerialDeviceInfo> devices;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return devices;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    wchar_t value[256];
    // Both sizes are in and out, so they are reset on each pass: the name's counts characters, the
    // value's bytes.
    DWORD nameLength = 256, valueSize = sizeof value, type = 0;
    const LONG result = RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(value), &valueSize);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    // COM3 stored with its terminator is 10 bytes, so 5 characters, and the loop below drops the
    // NUL to leave 4.
    const std::size_t length = std::min<std::size_t>(valueSize / sizeof(wchar_t), 255);
    std::wstring port(value, length);
    while (!port.empty() && port.back() == L'\0') port.pop_back();
    SerialDeviceInfo info;
    info.path = WideToUtf8(port);
    info.kind = WideToUtf8(std::wstring(name, nameLength));  // \Device\Serial0, \Device\VCP0
    devices.push_back(std::move(info));
  }
  RegCloseKey(key);
  // By number: sorted as text, COM10 would come before COM3.
  std::sort(devices.begin(), devices.end(), [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
    return ComNumber(a.path) < ComNumber(b.path);
  });
  return devices;
}
