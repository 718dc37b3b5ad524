#include "ports/port_map.h"
#include "serial/serial_platform_win.h"
#include "platform/win_text.h"

bool ComNamesAreDevices() { return true; }

// \\.\COM<n> is the system's own.
std::string DefaultComDevice(int n) { return ComDeviceName(n); }
