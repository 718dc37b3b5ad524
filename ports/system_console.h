// Whether a device is one of the system's consoles: a serial port the
// kernel writes its messages to and a login may run on, which no program
// that drives a switcher should take over.
#pragma once

#include <string>

// Where the system names its consoles: the kernel's list of the active ones
// (`sys`/class/tty/console/active, "tty0 ttyS0") and the device folder
// (`dev`). Tests give a folder of their own.
struct ConsoleFolders {
  std::string sys = "/sys";
  std::string dev = "/dev";
};

// True when `device` (after its symbolic links) is `dev`/console or a device
// of the active list, by path or by device number. A device that cannot be
// looked up, or a list that cannot be read, is no console. On Windows no
// port is a console: false.
bool IsSystemConsole(const std::string& device, const ConsoleFolders& folders = {});
