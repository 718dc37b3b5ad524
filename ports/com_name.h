// The COM list's names ("Com1" to "Com20", "COM3", "\\.\COM3") and the
// platform's own device for each: text alone, with nothing read from the
// environment or the ports file (resolution is in device_name.h).
#pragma once

#include <string>

// The window's COM list: "Com1" to "Com20", opened as \\.\COM1 to \\.\COM20.
constexpr int COM_PORT_COUNT = 20;
constexpr char COM_DEVICE_PREFIX[] = "\\\\.\\COM";

// "\\.\COM<n>".
std::string ComDeviceName(int n);

// "COM<n>" written plainly (any letter case, no backslash) becomes
// "\\.\COM<n>"; any other name is returned as it is.
std::string ExpandComName(const std::string& name);

// The number n of a COM<n> name ("COM3", "com3" or "\\.\COM3"), or -1.
int ComNumber(const std::string& name);

// The number n of "COM<n>" written plainly (any letter case, no
// backslash), as an operator types it, or -1.
int PlainComNumber(const std::string& name);

// Whether a COM name ("COM5", "\\.\COM5") names a device of this system:
// on Windows it is the system's own port; on POSIX it is no device, so a
// mapping may not lead to one.
bool ComNamesAreDevices();

// The platform's own device for COM<n>: /dev/ttyS<n-1> on POSIX, \\.\COM<n>
// on Windows.
std::string DefaultComDevice(int n);
