// What the COM list's entries lead to, for the windows' tooltips and
// accessible descriptions. The entries themselves stay "Com1" to "Com20".
#pragma once

#include <string>

// "Opens /dev/ttyUSB0 (ports file)" for the entry "Com<n>".
std::string ComEntryDescription(int n);
