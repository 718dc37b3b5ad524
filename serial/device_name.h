// Maps the console's device names onto this platform's device paths.
#pragma once

#include <string>

// "\\.\COM<n>" becomes the path in the environment variable M2100_COM<n>
// when it is set, and /dev/ttyS<n-1> otherwise (n >= 1). Any other name is
// returned unchanged, as a path.
std::string ResolveDeviceName(const std::string& name);

// The number n of a COM<n> name ("COM3", "com3" or "\\.\COM3"), or -1.
int ComNumber(const std::string& name);
