/*
 * Compares two states field by field, leaving out `seq` and `by`, and gives a line condition its
 * word.
 */
#include "service/core/switcher_state.h"

bool SameContent(const SwitcherState& a, const SwitcherState& b) {
  for (int i = 0; i < kDestinationCount; ++i) {
    if (a.crosspoints[i] != b.crosspoints[i] || a.locks[i] != b.locks[i]) return false;
  }
  return a.port == b.port && a.line == b.line && a.reason == b.reason && a.since == b.since &&
         a.bypass == b.bypass && a.auxAttach[0] == b.auxAttach[0] && a.auxAttach[1] == b.auxAttach[1] && SameNames(a.names, b.names);
}

const char* LineConditionWord(LineCondition condition) {
  switch (condition) {
    case LineCondition::Up:
      return "up";
    case LineCondition::NoReply:
      return "no-reply";
    case LineCondition::Down:
      // Down leaves the switch, so a value outside the enum also reads as "down".
      break;
  }
  return "down";
}
