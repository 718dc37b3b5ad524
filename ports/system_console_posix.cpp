#include "ports/system_console.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "net/network_address.h"

namespace {

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? std::string(real) : std::string();
}

// The same file, or two names of the same character device (a node made
// elsewhere with the console's numbers).
bool SameDevice(const std::string& a, const std::string& b) {
  const std::string realA = RealPath(a);
  if (!realA.empty() && realA == RealPath(b)) return true;
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

std::vector<std::string> ConsoleDevices(const ConsoleFolders& folders) {
  std::vector<std::string> devices = {folders.dev + "/console"};
  std::ifstream active(folders.sys + "/class/tty/console/active");
  for (std::string name; active >> name;) {
    // A kernel name, never a path: "ttyS0", not "../x".
    if (name.find('/') == std::string::npos && name != "." && name != "..") devices.push_back(folders.dev + "/" + name);
  }
  return devices;
}

}  // namespace

bool IsSystemConsole(const std::string& device, const ConsoleFolders& folders) {
  if (IsNetworkName(device)) return false;  // an address, never a path to look up
  for (const std::string& console : ConsoleDevices(folders)) {
    if (SameDevice(device, console)) return true;
  }
  return false;
}
