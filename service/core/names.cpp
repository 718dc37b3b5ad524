/*
 * Builds the default names, compares two sets of names, tells why a name is refused and looks up a
 * preset. NameProblem rests on CountCharacters, which decodes UTF-8 by hand and answers in two
 * ways: no count for malformed text, and the `control` flag beside a valid count. The functions
 * keep no state of their own.
 */
#include "service/core/names.h"

#include <cstdint>

namespace {

// The number of code points in `text`, or nothing when it is not UTF-8 (an
// overlong form, a surrogate or a value past U+10FFFF included) or holds a
// control character.
std::optional<std::size_t> CountCharacters(const std::string& text, bool& control) {
  control = false;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // `extra` is how many continuation bytes follow the lead, and the mask leaves the lead's
    // payload bits in `code`. For 0xC3 0xA9 that is 1 and 0x03; the loop below makes (0x03 << 6) |
    // 0x29 = 0xE9, one character.
    int extra = 0;
    std::uint32_t code = lead;
    if (lead < 0x80) {
      extra = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + static_cast<std::size_t>(extra) >= text.size()) return std::nullopt;  // cut short
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    // The least code point each length may carry, indexed by `extra`: 0xC0 0x80 decodes to 0,
    // below 0x80, and is refused as overlong.
    static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) control = true;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return count;
}

}  // namespace

Names DefaultNames() {
  Names names;
  for (int i = 0; i < kSourceCount; ++i) names.sources[i] = "Source " + std::to_string(i + 1);
  const char* const dests[kDestinationCount] = {"PGM", "PST", "Aux 1", "Aux 2"};
  for (int i = 0; i < kDestinationCount; ++i) names.dests[i] = dests[i];
  return names;
}

bool SameNames(const Names& a, const Names& b) {
  for (int i = 0; i < kSourceCount; ++i) {
    if (a.sources[i] != b.sources[i]) return false;
  }
  for (int i = 0; i < kDestinationCount; ++i) {
    if (a.dests[i] != b.dests[i]) return false;
  }
  if (a.presets.size() != b.presets.size()) return false;
  for (std::size_t p = 0; p < a.presets.size(); ++p) {
    if (a.presets[p].name != b.presets[p].name) return false;
    for (int i = 0; i < kDestinationCount; ++i) {
      if (a.presets[p].crosspoints[i] != b.presets[p].crosspoints[i]) return false;
    }
  }
  return true;
}

std::optional<std::string> NameProblem(const std::string& name) {
  bool control = false;
  const std::optional<std::size_t> count = CountCharacters(name, control);
  // The count is tested first: when decoding stops early, `control` speaks only for the characters
  // before the fault.
  if (!count) return std::string("a name must be UTF-8 text");
  if (control) return std::string("a name holds no control characters");
  if (*count < kShortestName || *count > kLongestName) {
    return "a name is " + std::to_string(kShortestName) + " to " + std::to_string(kLongestName) + " characters";
  }
  return std::nullopt;
}

// The pointer goes into `names.presets`, so it holds only until that vector changes or `names`
// goes away. Of two equal names the first is found.
const Preset* FindPreset(const Names& names, const std::string& name) {
  for (const Preset& preset : names.presets) {
    if (preset.name == name) return &preset;
  }
  return nullptr;
}
