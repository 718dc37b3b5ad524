// The ports file: plain text lines "COM<n>=DEVICE" that say which device
// each entry of the COM list opens. Blank lines and lines starting with '#'
// are left alone; blanks around the name and the device are not part of them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ports/com_name.h"

struct PortsFile {
  // devices[n] is where COM<n> leads, empty when the file does not map it.
  std::array<std::string, COM_PORT_COUNT + 1> devices;
  // One text per malformed line, "PATH:LINE: what is wrong; line ignored".
  std::vector<std::string> warnings;
  // Whether the file is there (read, or there but unreadable).
  bool exists = false;
  // Why a file that is there (or may be: a folder on the way is closed to
  // this user) could not be read; empty when it was read or is missing.
  std::string unreadable;
};

// Reads the file's text; `path` only names the file in the warnings. A
// malformed line is ignored and changes nothing else; of two lines for the
// same COM<n> the first holds. A line that leads to a COM name is malformed
// where COM names are no devices (POSIX). A UTF-8 byte-order mark before the
// first line is skipped. Text that is not UTF-8 (UTF-16, or anything with a
// NUL byte) maps nothing and gets the one warning "PATH: " +
// kWideTextWarning, and none for its lines.
PortsFile ParsePortsFile(const std::string& text, const std::string& path,
                         bool comNamesAreDevices = ComNamesAreDevices());

extern const char kWideTextWarning[];

// Whether `text` is UTF-16 or holds a NUL byte: no ports file to read or to
// write a line into.
bool IsWideText(const std::string& text);

// Why `device` cannot be written as a mapping, or nothing when it can.
std::optional<std::string> CheckMappedDevice(const std::string& device,
                                             bool comNamesAreDevices = ComNamesAreDevices());

// `text` with COM<n> mapped to `device`: the first line that maps COM<n> is
// rewritten in place, later ones become comments, and the mapping is added
// at the end when there was none. Every other line, and a UTF-8 byte-order
// mark before the first, stays as it was.
std::string MapInPortsFile(const std::string& text, int n, const std::string& device);

// How many warnings are shown, in the window's message and on stderr: a file
// of garbage would otherwise give a message taller than the screen.
constexpr std::size_t kShownWarnings = 10;

// The first kShownWarnings of `warnings`, then "... and N more" for the rest.
std::vector<std::string> WarningsToShow(const std::vector<std::string>& warnings);
