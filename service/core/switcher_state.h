// The service's model of the switcher and its line: what the last reads
// found, and whether the line answers. Changed in one place (the line
// owner), which numbers every change; every view renders a copy.
#pragma once

#include <cstdint>
#include <string>

#include "console/destinations.h"
#include "service/core/names.h"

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
  Names names = DefaultNames();  // the sources' and destinations' names, and the presets
  // What made the last change: a command's client ("http 127.0.0.1:40112";
  // the clients of a run of sets read back together, each once, joined by
  // ", "),
  // "switcher" (the idle poll found it: the switcher's own panel),
  // "start" (the reads when the line opens) or "line" (the line's
  // condition alone).
  std::string by;
};

// Everything but the sequence number and `by` is the same.
bool SameContent(const SwitcherState& a, const SwitcherState& b);

const char* LineConditionWord(LineCondition condition);  // "up", "no-reply", "down"
