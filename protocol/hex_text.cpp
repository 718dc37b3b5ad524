/*
 * Turns bytes into spaced hex text and reads such text back token by token; one bad token voids
 * the whole result.
 */
#include "protocol/hex_text.h"

#include <cctype>

std::string HexString(const std::uint8_t* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text.push_back(' ');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

std::string HexString(const std::vector<std::uint8_t>& bytes) { return HexString(bytes.data(), bytes.size()); }

std::optional<std::uint8_t> ParseHexByte(const std::string& token) {
  // Needs more than two characters, so a bare "0x" counts as unprefixed and fails at its 'x'.
  const bool prefixed = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
  const std::string digits = prefixed ? token.substr(2) : token;
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    // The cctype functions are undefined for negative char values, so the character goes in as
    // unsigned.
    const auto u = static_cast<unsigned char>(c);
    if (!std::isxdigit(u)) return std::nullopt;
    // "2F" gives 2, then 2 * 16 + 15 = 47.
    value = value * 16 + static_cast<unsigned>(std::isdigit(u) ? c - '0' : std::tolower(u) - 'a' + 10);
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Empty or blank text ends here with an empty list, not nullopt, and so do trailing blanks.
    if (i == text.size()) return bytes;
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    const auto byte = ParseHexByte(text.substr(i, end - i));
    if (!byte) return std::nullopt;
    bytes.push_back(*byte);
    i = end;
  }
}
