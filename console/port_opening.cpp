#include "console/port_opening.h"

#include "ports/device_name.h"

std::optional<std::string> PortNameProblem(const std::string& port) { return DeviceNameProblem(port); }
