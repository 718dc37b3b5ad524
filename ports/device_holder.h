// Which process holds a device, where the system tells. Used to say why a
// port could not be opened, and by the simulator to see its client gone.
#pragma once

#include <string>
#include <vector>

// The id of a process other than this one that holds `path` locked (flock)
// or, failing that, open; -1 when none can be found. Another user's
// processes may be out of sight to an unprivileged caller.
long FindDeviceHolder(const std::string& path);

// The two halves of that: a process other than this one holding a flock on
// `path`, and one holding it open; -1 when none is found.
long FindDeviceLocker(const std::string& path);
long FindDeviceOpener(const std::string& path);
// Every process other than this one that holds `path` open, as far as the
// system lets this one see.
std::vector<long> FindDeviceOpeners(const std::string& path);

// The process's command name, or empty when it cannot be read.
std::string ProcessName(long pid);

// Whether any process, this one included, holds a flock on `path`.
bool DeviceIsLocked(const std::string& path);
