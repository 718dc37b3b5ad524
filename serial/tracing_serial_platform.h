// A platform layer that passes every call on to another one and prints the
// bytes written and read, with a time stamp, to a stream.
#pragma once

#include <ostream>

#include "serial/forwarding_serial_platform.h"

class TracingSerialPlatform : public ForwardingSerialPlatform {
 public:
  TracingSerialPlatform(SerialPlatform& inner, std::ostream& out) : ForwardingSerialPlatform(inner), out_(out) {}

  bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) override;
  bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) override;

 private:
  void Trace(const char* direction, const std::uint8_t* bytes, std::uint32_t count, bool ok);

  std::ostream& out_;
};
