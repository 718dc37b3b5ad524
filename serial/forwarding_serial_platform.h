// A platform layer that passes every call on to the layer beneath: the base
// of the layers that add one thing (tracing, a stop, a watch on failures, a
// window kept alive) and override only the calls that thing concerns.
#pragma once

#include "serial/serial_platform.h"

class ForwardingSerialPlatform : public SerialPlatform {
 public:
  explicit ForwardingSerialPlatform(SerialPlatform& inner) : inner_(inner) {}

  PortHandle OpenExclusive(const std::string& path) override { return inner_.OpenExclusive(path); }
  bool GetLineSettings(PortHandle h, LineSettings& s) override { return inner_.GetLineSettings(h, s); }
  bool SetLineSettings(PortHandle h, const LineSettings& s) override { return inner_.SetLineSettings(h, s); }
  bool SetQueueSizes(PortHandle h, std::uint32_t i, std::uint32_t o) override { return inner_.SetQueueSizes(h, i, o); }
  bool SetEventMask(PortHandle h, std::uint32_t m) override { return inner_.SetEventMask(h, m); }
  bool Purge(PortHandle h, std::uint32_t f) override { return inner_.Purge(h, f); }
  bool ClearErrors(PortHandle h, std::uint32_t& w) override { return inner_.ClearErrors(h, w); }
  bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) override {
    return inner_.Read(h, buffer, want, got);
  }
  bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) override {
    return inner_.Write(h, bytes, count, written);
  }
  void Sleep(std::uint32_t ms) override { inner_.Sleep(ms); }
  void PollPause(PortHandle h, std::uint32_t ms) override { inner_.PollPause(h, ms); }
  void Close(PortHandle h) override { inner_.Close(h); }
  std::uint32_t LastError() const override { return inner_.LastError(); }
  std::string ErrorText(std::uint32_t code) const override { return inner_.ErrorText(code); }

 protected:
  SerialPlatform& inner_;
};
