#include "serial/port_map.h"

// \\.\COM<n> is the system's own.
std::string DefaultComDevice(int n) { return ComDeviceName(n); }
