/*
 * Checks one serial device and lists those the machine has, from /dev and sysfs. CheckDevice goes
 * from existence to access rights to who holds the device, without opening it. ListSerialDevices
 * gathers names from /dev and from the by-id links into one map, so a device seen both ways gets
 * one entry, then fills in the USB details and sorts. Files are read under `root`, while the paths
 * in the list are given without it.
 */
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "ports/device_holder.h"
#include "ports/device_survey.h"
#include "ports/port_failure_posix.h"
#include "net/network_address.h"

namespace {

// With root "/tmp/t", "/dev/ttyS0" becomes "/tmp/t/dev/ttyS0"; a relative path is left alone.
std::string Under(const std::string& root, const std::string& path) {
  return !root.empty() && !path.empty() && path[0] == '/' ? root + path : path;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// A file that is missing or cannot be read gives an empty line, which HasUart takes as no UART and
// ReadUsb as an unknown detail.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result = real;
  std::free(real);
  return result;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads one step of the link without following it, so the target need not exist; anything but a
// link gives an empty string.
std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A ttyS port the kernel made without a UART behind it reports type 0.
bool HasUart(const std::string& root, const std::string& name) {
  const std::string type = FirstLine(root + "/sys/class/tty/" + name + "/type");
  return !type.empty() && type != "0";
}

// The USB device a tty hangs from: the nearest folder above it in sysfs
// that carries idVendor.
void ReadUsb(const std::string& root, SerialDeviceInfo& info) {
  const std::string name = BaseName(info.path);
  const std::string device = root + "/sys/class/tty/" + name + "/device";
  // sysfs names the driver by a link to its folder, so the link's last part is the driver's name.
  info.driver = BaseName(LinkTarget(device + "/driver"));
  // "device" is a link itself; it must be resolved for the climb below to go through the real
  // parents. When it does not resolve, the loop is skipped and the kind stays as the caller set
  // it.
  std::string folder = RealPath(device);
  const std::string sys = RealPath(root + "/sys");
  // The climb ends at sysfs's own top, so it cannot wander into folders outside it.
  while (!folder.empty() && !sys.empty() && folder.size() > sys.size() && StartsWith(folder, sys.c_str())) {
    std::ifstream vendor(folder + "/idVendor");
    if (vendor) {
      info.kind = "usb";
      info.vendorId = FirstLine(folder + "/idVendor");
      info.productId = FirstLine(folder + "/idProduct");
      info.manufacturer = FirstLine(folder + "/manufacturer");
      info.product = FirstLine(folder + "/product");
      info.serial = FirstLine(folder + "/serial");
      return;
    }
    // Drops the last part: from ".../1-2/1-2:1.0" to ".../1-2".
    folder = folder.substr(0, folder.rfind('/'));
  }
}

// "ttyS10" sorts after "ttyS2".
bool ReadingOrder(const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
  // "/dev/ttyS10" splits into ("/dev/ttyS", 10) and "/dev/ttyS2" into ("/dev/ttyS", 2), so the
  // numbers decide. A path without final digits gets -1 and comes before its numbered namesakes.
  auto split = [](const std::string& path) {
    std::size_t digits = path.size();
    while (digits > 0 && path[digits - 1] >= '0' && path[digits - 1] <= '9') --digits;
    const long number = digits < path.size() ? std::strtol(path.c_str() + digits, nullptr, 10) : -1;
    return std::make_pair(path.substr(0, digits), number);
  };
  return split(a.path) < split(b.path);
}

}  // namespace

DeviceCheck CheckDevice(const std::string& device, const std::string& root) {
  DeviceCheck check;
  if (IsNetworkName(device)) {
    check.network = true;
    return check;
  }
  const std::string path = Under(root, device);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // Only these two errors say that nothing is there. After another one, such as a folder that
    // may not be searched, the device is reported as existing, with the system's reason.
    if (errno != ENOENT && errno != ENOTDIR) {
      check.exists = true;
      check.otherProblem = std::strerror(errno);
    }
    return check;
  }
  check.exists = true;
  check.accessProblem = AccessProblem(path);
  check.lockedBy = FindDeviceLocker(path);
  // A lock counts as holding the device. A process that merely has it open is looked for when no
  // locker is found, and leaves `held` false.
  if (check.lockedBy >= 0) {
    check.held = true;
    check.lockedByName = ProcessName(check.lockedBy);
  } else {
    check.openIn = FindDeviceOpener(path);
    if (check.openIn >= 0) check.openInName = ProcessName(check.openIn);
  }
  return check;
}

std::vector<SerialDeviceInfo> ListSerialDevices(const std::string& root) {
  std::map<std::string, SerialDeviceInfo> found;  // by /dev name
  for (const std::string& name : Entries(root + "/dev")) {
    const bool usb = StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM");
    // The USB names are taken as they come; a ttyS must show a UART, or the list would fill with
    // ports that have no hardware.
    if (usb || (StartsWith(name, "ttyS") && HasUart(root, name))) {
      SerialDeviceInfo& info = found[name];
      info.path = "/dev/" + name;
      info.kind = usb ? "usb" : "uart";
    }
  }
  const std::string byId = "/dev/serial/by-id";
  for (const std::string& link : Entries(root + byId)) {
    const std::string name = BaseName(LinkTarget(root + byId + "/" + link));
    if (name.empty()) continue;
    // Adds the link to the entry of the first pass, or makes a new one, with its kind still empty,
    // for a name that pass did not take.
    SerialDeviceInfo& info = found[name];
    info.path = "/dev/" + name;
    info.links.push_back(byId + "/" + link);
  }
  std::vector<SerialDeviceInfo> devices;
  for (auto& [name, info] : found) {
    // May set the kind to "usb", so the fallback "serial" has to wait until after it.
    ReadUsb(root, info);
    if (info.kind.empty()) info.kind = "serial";
    std::sort(info.links.begin(), info.links.end());
    devices.push_back(std::move(info));
  }
  // The map's order is by plain text, with ttyS10 before ttyS2.
  std::sort(devices.begin(), devices.end(), ReadingOrder);
  return devices;
}
