/*
 * Puts a stop check in front of a wrapped platform, so the inner device is not touched for a
 * transfer once the callback says stop.
 */
#include "serial/stoppable_serial_platform.h"

// Overwrites the flag on each call, so LastError follows the most recent check: an inner failure
// after a passed check shows the inner code.
bool StoppableSerialPlatform::Pass() {
  stoppedError_ = stopped_();
  return !stoppedError_;
}

PortHandle StoppableSerialPlatform::OpenExclusive(const std::string& path) {
  if (!Pass()) return kNoPort;
  return inner_.OpenExclusive(path);
}

bool StoppableSerialPlatform::ClearErrors(PortHandle h, std::uint32_t& waiting) {
  // Zeroed before the check, since a stopped call never reaches the inner platform to set it.
  waiting = 0;
  return Pass() && inner_.ClearErrors(h, waiting);
}

bool StoppableSerialPlatform::Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) {
  got = 0;
  return Pass() && inner_.Read(h, buffer, want, got);
}

bool StoppableSerialPlatform::Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count,
                                    std::uint32_t& written) {
  written = 0;
  return Pass() && inner_.Write(h, bytes, count, written);
}

void StoppableSerialPlatform::Sleep(std::uint32_t ms) {
  if (!stopped_()) inner_.Sleep(ms);
}

void StoppableSerialPlatform::PollPause(PortHandle h, std::uint32_t ms) {
  if (!stopped_()) inner_.PollPause(h, ms);
}

std::string StoppableSerialPlatform::ErrorText(std::uint32_t code) const {
  return code == kStoppedError ? "stopped by a signal" : inner_.ErrorText(code);
}
