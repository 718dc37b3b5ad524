// A platform layer that passes every call on and notes whether a transfer
// failed: after an exchange without a reply, it tells a line that is gone
// (a failed read, write or status query: the device removed, the server
// closed) from a switcher that is silent on a working line.
#pragma once

#include "serial/forwarding_serial_platform.h"

class LineWatchPlatform : public ForwardingSerialPlatform {
 public:
  explicit LineWatchPlatform(SerialPlatform& inner) : ForwardingSerialPlatform(inner) {}

  // Forgets earlier failures; called before each exchange.
  void Reset() { failed_ = false; }
  // A transfer failed since the last Reset.
  bool Failed() const { return failed_; }

  bool ClearErrors(PortHandle h, std::uint32_t& waiting) override { return Note(inner_.ClearErrors(h, waiting)); }
  bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) override {
    return Note(inner_.Read(h, buffer, want, got));
  }
  bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) override {
    return Note(inner_.Write(h, bytes, count, written));
  }

 private:
  bool Note(bool ok) {
    if (!ok) failed_ = true;
    return ok;
  }

  bool failed_ = false;
};
