// What shows that a command the switcher acknowledged did what it asked:
// the reads of the parts it changed, and no more. A crosspoint set is read
// back by that destination's own Get, a lock by the lock report. A run of
// acknowledged commands is confirmed by the reads of all of them together,
// made once after its last.
#pragma once

#include <cstdint>
#include <vector>

#include "console/destinations.h"
#include "console/operation_result.h"
#include "service/core/command.h"

struct ReadBack {
  std::uint8_t crosspoints = 0;  // a bit for each Destination's index
  bool locks = false;
  bool bypass = false;
  // A command whose effect no single read shows (TX START): the whole
  // state is read again.
  bool everything = false;

  void Add(const ReadBack& other);
};

// What `command` changes when the switcher takes it. Nothing for a command
// that never reaches the line as a set (a refresh, a names change).
ReadBack ReadBackOf(const Command& command);

// One read: a part of the state, or one destination's crosspoint alone.
struct ConfirmingRead {
  StateRead read = StateRead::Crosspoints;
  bool oneDestination = false;
  Destination destination = Destination::Pgm;
};

// The reads that confirm `readBack`, in the order they are made: the
// crosspoints (one destination's Get when only one changed, Get All
// otherwise), the locks, the bypass. `everything` is not among them: the
// whole state is the line owner's own read (ReadAll).
std::vector<ConfirmingRead> ReadsOf(const ReadBack& readBack);
