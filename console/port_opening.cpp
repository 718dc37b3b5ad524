/*
 * Describes for an administrator where a COM name leads, by expanding the name, taking its number
 * and asking the port map which source decides.
 */
#include "console/port_opening.h"

#include "ports/config_file.h"
#include "ports/device_name.h"
#include "ports/port_map.h"

std::optional<std::string> PortNameProblem(const std::string& port) { return DeviceNameProblem(port); }

std::optional<std::string> PortMapping(const std::string& port) {
  const std::string expanded = ExpandComName(port);
  // The size counts the closing NUL, so one is taken off. A name shorter than the prefix compares
  // unequal and gives nothing.
  if (expanded.compare(0, sizeof COM_DEVICE_PREFIX - 1, COM_DEVICE_PREFIX) != 0) return std::nullopt;
  const int n = ComNumber(expanded);
  if (n < 0) return std::nullopt;
  const ComResolution where = ProcessPortMap().Resolve(n);
  std::string from;
  switch (where.source) {
    case PortSource::kEnvironment: from = "from M2100_COM" + std::to_string(n); break;
    case PortSource::kPortsFile: from = "from " + PortsFilePath(); break;
    case PortSource::kDefault: from = "mapped nowhere: the system's own"; break;
  }
  return where.device + ", " + from;
}
