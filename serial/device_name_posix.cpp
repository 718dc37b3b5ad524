#include "serial/device_name.h"

#include <cstdlib>

std::string ResolveDeviceName(const std::string& name) {
  if (name.compare(0, sizeof COM_DEVICE_PREFIX - 1, COM_DEVICE_PREFIX) != 0) return name;
  const int n = ComNumber(name);
  if (n < 0) return name;
  const std::string variable = "M2100_COM" + std::to_string(n);
  if (const char* mapped = std::getenv(variable.c_str()); mapped != nullptr && *mapped != '\0') return mapped;
  // COM0 names no device; keep a path that cannot exist.
  if (n == 0) return name;
  return "/dev/ttyS" + std::to_string(n - 1);
}
