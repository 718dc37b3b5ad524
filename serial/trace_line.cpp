/*
 * Formats one trace line from a single clock reading, so the seconds and the microseconds belong
 * to the same instant.
 */
#include "serial/trace_line.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "protocol/hex_text.h"

std::string TraceLine(const char* direction, const std::uint8_t* bytes, std::size_t count) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder drops whole seconds: 5001234 microseconds gives 1234, which the zero-padded
  // format prints as .001234.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm local{};
  char stamp[32] = "--:--:--";  // a time the system cannot tell
  if (LocalTime(seconds, local)) {
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%06ld", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(micros));
  }
  std::string line = std::string(stamp) + ' ' + direction;
  // Without bytes the separator is left out too, so the line ends at the direction word.
  if (count > 0) line += ' ' + HexString(bytes, count);
  return line;
}
