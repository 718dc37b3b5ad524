// The ports file: plain text lines "COM<n>=DEVICE" that say which device
// each entry of the COM list opens. Blank lines and lines starting with '#'
// are left alone; blanks around the name and the device are not part of them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ports/device_name.h"

struct PortsFile {
  // devices[n] is where COM<n> leads, empty when the file does not map it.
  std::array<std::string, COM_PORT_COUNT + 1> devices;
  // One text per malformed line, "PATH:LINE: what is wrong; line ignored".
  std::vector<std::string> warnings;
  // Whether the file is there (read, or there but unreadable).
  bool exists = false;
};

// Reads the file's text; `path` only names the file in the warnings. A
// malformed line is ignored and changes nothing else; of two lines for the
// same COM<n> the first holds. A line that leads to a COM name is malformed
// where COM names are no devices (POSIX).
PortsFile ParsePortsFile(const std::string& text, const std::string& path,
                         bool comNamesAreDevices = ComNamesAreDevices());

// Why `device` cannot be written as a mapping, or nothing when it can.
std::optional<std::string> CheckMappedDevice(const std::string& device,
                                             bool comNamesAreDevices = ComNamesAreDevices());

// `text` with COM<n> mapped to `device`: the first line that maps COM<n> is
// rewritten in place, later ones become comments, and the mapping is added
// at the end when there was none. Every other line stays as it was.
std::string MapInPortsFile(const std::string& text, int n, const std::string& device);
