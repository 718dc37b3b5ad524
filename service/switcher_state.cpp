/*
 * Compares two switcher states and turns one into JSON: StateObject builds the tree, with the
 * line's condition as a word, and StateJson makes it text.
 */
#include "service/switcher_state.h"

#include <nlohmann/json.hpp>

#include "service/json_text.h"

// Leaves seq out, so two states that differ only in their number count as the same; a changed
// since does make them differ.
bool SameContent(const SwitcherState& a, const SwitcherState& b) {
  for (int i = 0; i < kDestinationCount; ++i) {
    if (a.crosspoints[i] != b.crosspoints[i] || a.locks[i] != b.locks[i]) return false;
  }
  return a.port == b.port && a.line == b.line && a.reason == b.reason && a.since == b.since &&
         a.bypass == b.bypass && a.auxAttach[0] == b.auxAttach[0] && a.auxAttach[1] == b.auxAttach[1];
}

const char* LineConditionWord(LineCondition condition) {
  switch (condition) {
    case LineCondition::Up:
      return "up";
    case LineCondition::NoReply:
      return "no-reply";
    case LineCondition::Down:
      break;
  }
  // Reached for Down and for a value outside the enumeration, so the result is never null.
  return "down";
}

nlohmann::json StateObject(const SwitcherState& state) {
  nlohmann::json crosspoints = nlohmann::json::object();
  nlohmann::json locks = nlohmann::json::object();
  for (int i = 0; i < kDestinationCount; ++i) {
    // Keyed by name, so index i must mean the same destination in kDestinations, crosspoints and
    // locks.
    crosspoints[kDestinations[i].name] = state.crosspoints[i];
    locks[kDestinations[i].name] = state.locks[i];
  }
  return {
      {"seq", state.seq},
      {"line",
       {{"port", state.port},
        {"state", LineConditionWord(state.line)},
        {"reason", state.reason},
        {"since", state.since}}},
      {"crosspoints", crosspoints},
      {"bypass", state.bypass},
      {"locks", locks},
      {"aux_attach", {{"aux1", state.auxAttach[0]}, {"aux2", state.auxAttach[1]}}},
  };
}

std::string StateJson(const SwitcherState& state) { return JsonText(StateObject(state)); }
