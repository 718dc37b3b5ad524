// Name resolution: the device the console opens for a name, through the
// ports file's map (port_map.h), once, here. The COM names it resolves, and
// their helpers, are in com_name.h, which comes with it.
#pragma once

#include <optional>
#include <string>

#include "ports/com_name.h"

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
