#include "protocol/decimal_text.h"

#include <charconv>

std::string FixedDecimal(double value, int decimals) {
  // Room for the largest double written out in full (309 digits).
  char text[352];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(text, end) : std::string();
}
