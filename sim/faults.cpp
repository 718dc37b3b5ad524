/*
 * Turns one fault word at a time into a field of the caller's Faults, so repeated calls build up a
 * combination and a later delay or hangup-after replaces an earlier one. A refused word leaves the
 * Faults as it was.
 */
#include "sim/faults.h"

#include <cstdlib>

namespace {

// Nine digits at most, 999999999, so strtol cannot overflow even a 32-bit long. The digit loop
// refuses the signs and leading blanks strtol would accept.
std::optional<long> Number(const std::string& text, long max) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > max) return std::nullopt;
  return v;
}

}  // namespace

std::string FaultList() { return "silent, nak, stuck, corrupt, short, extra, delay=MS, hangup-after=N"; }

std::optional<std::string> AddFault(Faults& faults, const std::string& word) {
  if (word == "silent") faults.silent = true;
  else if (word == "nak") faults.nak = true;
  else if (word == "stuck") faults.stuck = true;
  else if (word == "corrupt") faults.corrupt = true;
  else if (word == "short") faults.shortReports = true;
  else if (word == "extra") faults.extra = true;
  else if (word.rfind("delay=", 0) == 0) {
    // "delay=250" leaves "250"; a bare "delay=" leaves empty text, which is refused.
    const auto ms = Number(word.substr(6), 600000);
    if (!ms) return "fault '" + word + "': delay takes milliseconds, 0 to 600000";
    faults.delayMs = static_cast<std::uint32_t>(*ms);
  } else if (word.rfind("hangup-after=", 0) == 0) {
    const auto n = Number(word.substr(13), 1000000000);
    if (!n) return "fault '" + word + "': hangup-after takes a count of requests";
    faults.hangupAfter = static_cast<int>(*n);
  } else {
    return "unknown fault '" + word + "' (known: " + FaultList() + ")";
  }
  return std::nullopt;
}
