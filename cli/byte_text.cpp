/*
 * Reads numbers and splits words from the command line: a number goes through a digit parser
 * capped in length and then a byte range check, while splitting leaves the tokens' text unchecked.
 */
#include "cli/byte_text.h"

#include <cctype>
#include <sstream>

namespace {

// The size test leaves a bare "0x" to the decimal path, where the x is refused.
bool HasHexPrefix(const std::string& w) {
  return w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
}

// Empty, overlong or wrong-digit text, a sign included, gives nullopt. In base 16, "1F" runs 1,
// then 1 * 16 + 15 = 31.
std::optional<unsigned> ParseDigits(const std::string& digits, int base, std::size_t maxDigits) {
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    const auto u = static_cast<unsigned char>(c);
    unsigned digit;
    if (std::isdigit(u)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && std::isxdigit(u)) {
      digit = static_cast<unsigned>(std::tolower(u) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value * static_cast<unsigned>(base) + digit;
  }
  return value;
}

}  // namespace

std::optional<std::uint8_t> ParseByteNumber(const std::string& word) {
  // At most 3 decimal or 2 hex digits after leading zeros would do, but a
  // leading-zero run like 0005 is harmless; cap the length to avoid overflow.
  const bool hex = HasHexPrefix(word);
  const auto value = ParseDigits(hex ? word.substr(2) : word, hex ? 16 : 10, 8);
  if (!value || *value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::vector<std::string> SplitTokens(const std::vector<std::string>& words) {
  std::vector<std::string> tokens;
  for (const auto& w : words) {
    std::istringstream in(w);
    std::string t;
    while (in >> t) tokens.push_back(t);
  }
  return tokens;
}
