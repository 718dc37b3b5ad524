#include "serial/device_name.h"

#include <cctype>
#include <cstdlib>

namespace {

constexpr char kWin32DevicePrefix[] = "\\\\.\\";

}  // namespace

int ComNumber(const std::string& name) {
  std::string rest = name;
  if (rest.compare(0, sizeof kWin32DevicePrefix - 1, kWin32DevicePrefix) == 0) {
    rest = rest.substr(sizeof kWin32DevicePrefix - 1);
  }
  if (rest.size() < 4 || rest.size() > 7) return -1;
  for (int i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(rest[i])) != "COM"[i]) return -1;
  }
  int n = 0;
  for (std::size_t i = 3; i < rest.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return -1;
    n = n * 10 + (rest[i] - '0');
  }
  return n;
}

std::string ResolveDeviceName(const std::string& name) {
  if (name.compare(0, sizeof kWin32DevicePrefix - 1, kWin32DevicePrefix) != 0) return name;
  const int n = ComNumber(name);
  if (n < 0) return name;
  const std::string variable = "M2100_COM" + std::to_string(n);
  if (const char* mapped = std::getenv(variable.c_str()); mapped != nullptr && *mapped != '\0') return mapped;
  // COM0 names no device; keep a path that cannot exist.
  if (n == 0) return name;
  return "/dev/ttyS" + std::to_string(n - 1);
}
