// A platform layer that passes every call on to another one and prints the
// bytes written and read, with a time stamp, to a stream.
#pragma once

#include <ostream>

#include "serial/serial_platform.h"

class TracingSerialPlatform : public SerialPlatform {
 public:
  TracingSerialPlatform(SerialPlatform& inner, std::ostream& out) : inner_(inner), out_(out) {}

  PortHandle OpenExclusive(const std::string& path) override { return inner_.OpenExclusive(path); }
  bool GetLineSettings(PortHandle h, LineSettings& s) override { return inner_.GetLineSettings(h, s); }
  bool SetLineSettings(PortHandle h, const LineSettings& s) override { return inner_.SetLineSettings(h, s); }
  bool SetQueueSizes(PortHandle h, std::uint32_t i, std::uint32_t o) override { return inner_.SetQueueSizes(h, i, o); }
  bool SetEventMask(PortHandle h, std::uint32_t m) override { return inner_.SetEventMask(h, m); }
  bool Purge(PortHandle h, std::uint32_t f) override { return inner_.Purge(h, f); }
  bool ClearErrors(PortHandle h, std::uint32_t& w) override { return inner_.ClearErrors(h, w); }
  bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) override;
  bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) override;
  void Sleep(std::uint32_t ms) override { inner_.Sleep(ms); }
  void PollPause(PortHandle h, std::uint32_t ms) override { inner_.PollPause(h, ms); }
  void Close(PortHandle h) override { inner_.Close(h); }
  std::uint32_t LastError() const override { return inner_.LastError(); }
  std::string ErrorText(std::uint32_t code) const override { return inner_.ErrorText(code); }

 private:
  void Trace(const char* direction, const std::uint8_t* bytes, std::uint32_t count, bool ok);

  SerialPlatform& inner_;
  std::ostream& out_;
};
