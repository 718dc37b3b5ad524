// Faults the simulator can be told to show, for tests and demonstrations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct Faults {
  bool silent = false;       // never answers
  bool nak = false;          // refuses every set request
  bool stuck = false;        // accepts every set request and changes nothing
  bool corrupt = false;      // reports carry a wrong checksum
  bool shortReports = false; // reports lack their last byte
  bool extra = false;        // two stray bytes after every answer
  std::uint32_t delayMs = 0; // added before every answer
  int hangupAfter = -1;      // closes the line after this many requests
};

// Adds one "--fault" word to `faults`: silent, nak, stuck, corrupt, short,
// extra, delay=MS or hangup-after=N. Returns an error text for a word it does not know.
std::optional<std::string> AddFault(Faults& faults, const std::string& word);

// The fault words, for help and error texts.
std::string FaultList();
