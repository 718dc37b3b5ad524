#include "ports/com_name.h"

bool ComNamesAreDevices() { return false; }

std::string DefaultComDevice(int n) {
  // COM0 names no device; keep a path that cannot exist.
  if (n < 1) return ComDeviceName(n);
  return "/dev/ttyS" + std::to_string(n - 1);
}
