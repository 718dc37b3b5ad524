// The console's device names and how they map onto this platform's devices.
#pragma once

#include <optional>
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

// The device the console opens for `name`. "\\.\COM<n>" becomes the device
// in the environment variable M2100_COM<n> when it is set, else the one the
// ports file maps it to, else the platform's own (/dev/ttyS<n-1> on POSIX,
// itself on Windows). Any other name is returned unchanged. Resolved once:
// a mapping's device is taken as it is, never looked up again.
std::string ResolveDeviceName(const std::string& name);

// Why `name` (as --port takes it: "COM<n>", "\\.\COM<n>" or a device)
// cannot be resolved with certainty: a COM name whose mapping is in a ports
// file that is there but cannot be read (PortMap::Problem). Opening the
// platform's own device instead might open the system's console.
std::optional<std::string> DeviceNameProblem(const std::string& name);
