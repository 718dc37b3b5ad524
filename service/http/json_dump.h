// nlohmann-json values as text, for the service's JSON writers only.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "service/core/switcher_state.h"

// Never throws: text that is no UTF-8 (a device's bytes in a message) is
// written with U+FFFD in its place.
inline std::string JsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json StateObject(const SwitcherState& state);
