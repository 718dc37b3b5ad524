/*
 * Parses a channel edit by hand into one byte, giving nullopt when no digit is found or the number
 * passes 255.
 */
#include "console/channel_text.h"

#include <cctype>

std::optional<std::uint8_t> ReadChannelNumber(const std::string& whole) {
  const std::string text = whole.substr(0, CHANNEL_EDIT_MAX_CHARS);
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t firstDigit = i;
  unsigned value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    // Testing after each digit keeps `value` from overflowing: it never exceeds 255 * 10 + 9 =
    // 2559.
    if (value > 255) return std::nullopt;
    ++i;
  }
  if (i == firstDigit) return std::nullopt;
  return static_cast<std::uint8_t>(negative ? 0u - value : value);
}
