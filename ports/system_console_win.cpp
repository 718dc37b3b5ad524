#include "ports/system_console.h"

// Windows has no serial console of its own that a port could be.
bool IsSystemConsole(const std::string&, const ConsoleFolders&) { return false; }
