// libFuzzer target: the channel-edit reader against the reading rule, told
// here again with the C library's own number reader: blanks skipped, a sign
// accepted, text after the number ignored, no number or one beyond 255 in
// size refused, the low 8 bits kept; only the first 63 characters count.
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/channel_text.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::optional<std::uint8_t> ByTheRule(const std::string& text) {
  // The edit holds text, not NUL bytes: the reader sees up to the first one.
  const std::string shown = text.substr(0, CHANNEL_EDIT_MAX_CHARS);
  const std::string c = shown.substr(0, shown.find('\0'));
  const char* start = c.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  if (end == start || errno == ERANGE || value > 255 || value < -255) return std::nullopt;
  return static_cast<std::uint8_t>(static_cast<unsigned long>(value) & 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::setlocale(LC_ALL, "C");
  const std::string text(reinterpret_cast<const char*>(data), size);
  Require(ReadChannelNumber(text) == ByTheRule(text));
  return 0;
}
