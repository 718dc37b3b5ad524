// nlohmann-json values as text, for the HTTP front-end's JSON readers and
// writers only (cli/json_text.h is m2100ctl's own writer, unrelated).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Never throws: text that is no UTF-8 (a device's bytes in a message) is
// written with U+FFFD in its place.
inline std::string JsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
