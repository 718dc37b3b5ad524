/*
 * Converts between COM names and numbers by looking at the text alone. ExpandComName rewrites a
 * name only when PlainComNumber accepts it, so a name with a backslash passes through unchanged.
 */
#include "ports/com_name.h"

#include <cctype>

namespace {

constexpr std::size_t kWin32PrefixLength = 4;  // "\\.\" before "COM"

}  // namespace

std::string ComDeviceName(int n) { return COM_DEVICE_PREFIX + std::to_string(n); }

std::string ExpandComName(const std::string& name) {
  const int n = PlainComNumber(name);
  return n >= 0 ? ComDeviceName(n) : name;
}

int PlainComNumber(const std::string& name) {
  return name.find('\\') == std::string::npos ? ComNumber(name) : -1;
}

int ComNumber(const std::string& name) {
  std::string rest = name;
  if (rest.compare(0, kWin32PrefixLength, COM_DEVICE_PREFIX, kWin32PrefixLength) == 0) {
    rest = rest.substr(kWin32PrefixLength);
  }
  // Three letters and one to four digits, so n stays at or below 9999 and cannot overflow. "COM"
  // and "COM12345" give -1, "COM007" gives 7.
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
