#include "ports/port_failure.h"
#include "ports/port_failure_posix.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ports/device_holder.h"
#include "net/network_address.h"
#include "net/network_serial_platform.h"

namespace {

std::string GroupOf(const std::string& device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0) return {};
  const group* g = getgrgid(st.st_gid);
  // A group id without an entry in the group database is shown as its number.
  return g != nullptr ? g->gr_name : std::to_string(st.st_gid);
}

// Debian gives serial ports to the dialout group. The tty group holds
// terminals (a console, a login's pty): joining it is no way to a switcher.
// The service runs as a user of its own, which no usermod reaches: its unit
// names the group.
std::string PermissionDenied(const std::string& device) {
  const std::string group = GroupOf(device);
  if (group.empty() || group == "root") return "permission denied";
  if (group == "tty") {
    return "permission denied: it belongs to the tty group, a terminal's, not a serial port's (dialout): is it "
           "the right device?";
  }
  return "permission denied: add yourself to the " + group + " group (sudo usermod -aG " + group +
         " $USER, then log in again; for the m2100d unit: SupplementaryGroups=" + group + ")";
}

std::string Reason(const std::string& device, std::uint32_t error) {
  if (IsNetworkName(device)) {
    // Asked before the switch, since a failed name lookup has codes of its own beside the errno
    // values.
    if (IsResolveError(error)) return "cannot find the host";
    switch (static_cast<int>(error)) {
      case EINVAL: return "not a network line's name (tcp://HOST:PORT or rfc2217://HOST:PORT)";
      case ECONNREFUSED: return "connection refused";
      case ETIMEDOUT: return "no answer from the server";
      case EHOSTUNREACH:
      case ENETUNREACH: return "the server is unreachable";
      default: return {};
    }
  }
  const int code = static_cast<int>(error);
  switch (code) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "no such device";
    case EACCES:
    case EPERM:
      return PermissionDenied(device);
    case EBUSY: {
      const long pid = FindDeviceHolder(device);
      // The port is known to be busy even when its holder cannot be found, for instance because it
      // is another user's process.
      if (pid < 0) return "held by another program";
      return "held by another program (process " + std::to_string(pid) + ")";
    }
    case ENOTTY:
      return "not a terminal";
    default:
      return {};
  }
}

}  // namespace

std::string AccessProblem(const std::string& path) {
  // access() judges by the real user id, not the effective one, so under sudo -u or a setuid bit
  // the two may differ.
  if (access(path.c_str(), R_OK | W_OK) == 0) return {};
  if (errno == EACCES || errno == EPERM) return PermissionDenied(path);
  return std::strerror(errno);
}

std::string DescribePortFailure(const SerialPlatform& platform, const std::string& device, std::uint32_t code) {
  const std::string text = platform.ErrorText(code);
  const std::string reason = Reason(device, code);
  return reason.empty() ? text : reason + " (" + text + ")";
}

// The serial backend and the network lines both give ETIMEDOUT.
bool IsTimedOut(std::uint32_t code) { return code == static_cast<std::uint32_t>(ETIMEDOUT); }
