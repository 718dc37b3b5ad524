// The switcher's four destinations, listed once: what the window, the
// command line, the service and the check call each, where it sits in the
// requests and the lock report, and the console's texts for it.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console_view.h"

enum class Destination { Pgm, Pst, Aux1, Aux2 };
constexpr int kDestinationCount = 4;

struct DestinationEntry {
  Destination destination;
  const char* name;   // "pgm": the API's word, --pgm, and "pgm=" in the state line
  const char* label;  // "PGM": the check's word for it
  std::uint8_t index;  // its index in a set request (DEST_INDEX_PGM)
  std::uint8_t mask;   // its bit in the lock report (DEST_PGM)
  ChannelEdit edit;
  int editControl;
  NoYesList lockList;
  // The window's buttons: Get, Set, and Set of its lock.
  int getControl;
  int setControl;
  int lockSetControl;
  const char* rangeMessage;  // a set's channel outside 1 to 18
  const char* getLog;        // the log's line of its Get
  const char* setLog;        // of its Set, with the channel
};

// In the order of the edits: PGM, PST, Aux1, Aux2.
extern const DestinationEntry kDestinations[kDestinationCount];

inline const DestinationEntry& DestinationOf(Destination destination) {
  return kDestinations[static_cast<int>(destination)];
}
// The destination called `name` ("pgm", "pst", "aux1", "aux2"), or nullptr.
const DestinationEntry* FindDestination(std::string_view name);
