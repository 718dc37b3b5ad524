/*
 * Both functions take the number out of a prefixed COM name and ask the shared port map; other
 * names never reach it.
 */
#include "ports/device_name.h"

#include "ports/port_map.h"

std::string ResolveDeviceName(const std::string& name) {
  if (name.compare(0, sizeof COM_DEVICE_PREFIX - 1, COM_DEVICE_PREFIX) != 0) return name;
  const int n = ComNumber(name);
  if (n < 0) return name;
  return ProcessPortMap().Resolve(n).device;
}

std::optional<std::string> DeviceNameProblem(const std::string& name) {
  // Unlike ResolveDeviceName, this takes a bare COM3 too.
  const std::string expanded = ExpandComName(name);
  if (expanded.compare(0, sizeof COM_DEVICE_PREFIX - 1, COM_DEVICE_PREFIX) != 0) return std::nullopt;
  const int n = ComNumber(expanded);
  if (n < 0) return std::nullopt;
  return ProcessPortMap().Problem(n);
}
