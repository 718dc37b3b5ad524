// Where each entry of the COM list leads: the environment's M2100_COM<n>
// first, then the ports file, then the platform's own device
// (DefaultComDevice, com_name.h). The ports file is read into the map here;
// resolving a name through the map is above it, in device_name.h.
#pragma once

#include <optional>
#include <string>

#include "ports/ports_file.h"

enum class PortSource { kEnvironment, kPortsFile, kDefault };

// "environment", "ports file", "default".
const char* PortSourceName(PortSource source);

struct ComResolution {
  std::string device;
  PortSource source = PortSource::kDefault;
};

class PortMap {
 public:
  PortMap() = default;
  explicit PortMap(PortsFile file) : file_(std::move(file)), shownWarnings_(WarningsToShow(file_.warnings)) {}

  // The ports file's warnings as they are shown, in the window's message and
  // on stderr: one per line it ignored, the first kShownWarnings of them,
  // then "... and N more".
  const std::vector<std::string>& Warnings() const { return shownWarnings_; }

  // For 1 <= n <= COM_PORT_COUNT; any other n is never in the file, and
  // leads to M2100_COM<n> or to the platform's own device (DefaultComDevice).
  ComResolution Resolve(int n) const;

  // Why COM<n> leads nowhere sure: the ports file is there but could not be
  // read, and no M2100_COM<n> comes before it, so its mapping is unknown
  // ("the ports file PATH cannot be read (REASON)"). Nothing when it can be
  // resolved.
  std::optional<std::string> Problem(int n) const;

 private:
  PortsFile file_;
  std::vector<std::string> shownWarnings_;
};

// The ports file at `path`, read. A missing file maps nothing; one that
// cannot be read, or is no plain file (a FIFO, a device, a folder), maps
// nothing and says why in the warnings and in `unreadable`.
PortsFile LoadPortsFile(const std::string& path);

// `path` for the ports file at `path`, the reason it cannot be read.
std::string PortsFileUnreadableText(const std::string& path, const std::string& reason);

// This process's map, the ports file at PortsFilePath() read on first use.
// Its warnings are printed on ConsoleErrors() then, once.
const PortMap& ProcessPortMap();

// Writes COM<n>=DEVICE into the ports file at `path`, replacing the file
// whole (through a symbolic link: the link's target is replaced, the link
// kept). Refuses a file that is no UTF-8 text. Returns why it could not, or
// nothing.
std::optional<std::string> MapPortInFile(const std::string& path, int n, const std::string& device);
