/*
 * Words a COM entry's target and its source, naming the variable itself when the environment
 * supplied it.
 */
#include "console/com_list.h"

#include "ports/port_map.h"

std::string ComEntryDescription(int n) {
  const ComResolution where = ProcessPortMap().Resolve(n);
  std::string from = PortSourceName(where.source);
  if (where.source == PortSource::kEnvironment) from = "M2100_COM" + std::to_string(n);
  return "Opens " + where.device + " (" + from + ")";
}
