#include "serial/tracing_serial_platform.h"

#include <chrono>
#include <cstdio>
#include <ctime>

void TracingSerialPlatform::Trace(const char* direction, const std::uint8_t* bytes, std::uint32_t count, bool ok) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  const std::tm local = *std::localtime(&seconds);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%06ld", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(micros));
  out_ << stamp << ' ' << direction;
  static const char kDigits[] = "0123456789ABCDEF";
  for (std::uint32_t i = 0; i < count; ++i) out_ << ' ' << kDigits[bytes[i] >> 4] << kDigits[bytes[i] & 15];
  if (!ok) out_ << " (failed, error " << inner_.LastError() << ')';
  out_ << '\n';
  out_.flush();
}

bool TracingSerialPlatform::Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) {
  const bool ok = inner_.Read(h, buffer, want, got);
  if (!ok || got > 0) Trace("rx", buffer, ok ? got : 0, ok);
  return ok;
}

bool TracingSerialPlatform::Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count,
                                  std::uint32_t& written) {
  const bool ok = inner_.Write(h, bytes, count, written);
  Trace("tx", bytes, count, ok);
  return ok;
}
