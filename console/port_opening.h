// How a program names and opens its port through the console.
#pragma once

#include <optional>
#include <string>

#include "ports/system_console.h"

// What a program's opening of its port guards against.
struct PortGuard {
  // A device that is one of the system's consoles (the kernel's messages
  // and a login may run on it) is not opened.
  bool refuseSystemConsole = false;
  ConsoleFolders consoles;
};

// Why `port` (as --port takes it) cannot be resolved with certainty: a COM
// name whose mapping is in a ports file that is there but cannot be read.
// Opening the platform's own device instead might open the system's
// console. Nothing when it can be.
std::optional<std::string> PortNameProblem(const std::string& port);

// Where a COM name leads, for an administrator: "/dev/ttyUSB0, from
// /etc/m2100/ports", "/dev/ttyS1, from M2100_COM2" or "/dev/ttyS0, mapped
// nowhere: the system's own". Nothing for a name that is no COM name.
std::optional<std::string> PortMapping(const std::string& port);
