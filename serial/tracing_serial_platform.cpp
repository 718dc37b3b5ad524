/*
 * Logs reads and writes after the inner platform has done them, so each line can show the outcome
 * as well as the bytes.
 */
#include "serial/tracing_serial_platform.h"

#include "serial/trace_line.h"

void TracingSerialPlatform::Trace(const char* direction, const std::uint8_t* bytes, std::uint32_t count, bool ok) {
  out_ << TraceLine(direction, bytes, count);
  if (!ok) {
    const std::uint32_t code = inner_.LastError();
    out_ << " (failed, error " << code << ": " << inner_.ErrorText(code) << ')';
  }
  out_ << '\n';
  out_.flush();
}

bool TracingSerialPlatform::Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) {
  const bool ok = inner_.Read(h, buffer, want, got);
  // A successful empty read is not traced, or polling would flood the log. A failed one is traced
  // without bytes.
  if (!ok || got > 0) Trace("rx", buffer, ok ? got : 0, ok);
  return ok;
}

bool TracingSerialPlatform::Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count,
                                  std::uint32_t& written) {
  const bool ok = inner_.Write(h, bytes, count, written);
  // Shows the bytes asked for, even when fewer were written.
  Trace("tx", bytes, count, ok);
  return ok;
}
