#include "ports/com_name.h"

bool ComNamesAreDevices() { return true; }

// \\.\COM<n> is the system's own.
std::string DefaultComDevice(int n) { return ComDeviceName(n); }
