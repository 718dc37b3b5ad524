// The service's model of the switcher and its line: what the last reads
// found, and whether the line answers. Changed in one place (the line
// owner), which numbers every change; every view renders a copy.
#pragma once

#include <cstdint>
#include <string>

#include "console/destinations.h"

enum class LineCondition { Up, NoReply, Down };

struct SwitcherState {
  std::uint64_t seq = 0;  // grows by one with every change
  std::string port;       // as given to --port
  LineCondition line = LineCondition::Down;
  std::string reason;     // why the line is not up; empty when it is
  std::string since;      // local time the line came to its condition
  int crosspoints[kDestinationCount] = {0, 0, 0, 0};  // by Destination; 0 until read
  bool bypass = false;
  bool locks[kDestinationCount] = {false, false, false, false};
  bool auxAttach[2] = {false, false};
};

// Everything but the sequence number is the same.
bool SameContent(const SwitcherState& a, const SwitcherState& b);

const char* LineConditionWord(LineCondition condition);  // "up", "no-reply", "down"
