// `m2100ctl ports`: where each entry of the COM list leads and which serial
// devices the machine has; `ports --map COM<n> DEVICE` writes a mapping.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct PortsOptions {
  bool json = false;
  std::vector<std::string> map;  // COM<n> DEVICE, or empty
  std::string deviceRoot;        // a fake / for tests; empty on a real machine
};

// Exit status: 0 listed or mapped, 1 the ports file could not be written,
// 2 usage error.
int RunPortsCommand(const PortsOptions& options, std::ostream& out, std::ostream& err);
