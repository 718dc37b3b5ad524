// Chooses the backend of each port by its name: network lines (tcp://,
// rfc2217://) go to the network backend, everything else to the local
// serial backend. Names are resolved first (\\.\COM<n> may be mapped to
// either kind).
#pragma once

#include <map>

#include "serial/serial_platform.h"

class RoutingSerialPlatform : public SerialPlatform {
 public:
  RoutingSerialPlatform(SerialPlatform& local, SerialPlatform& network) : local_(local), network_(network) {}

  PortHandle OpenExclusive(const std::string& path) override;
  bool GetLineSettings(PortHandle h, LineSettings& s) override { return Of(h).GetLineSettings(h, s); }
  bool SetLineSettings(PortHandle h, const LineSettings& s) override { return Of(h).SetLineSettings(h, s); }
  bool SetQueueSizes(PortHandle h, std::uint32_t i, std::uint32_t o) override { return Of(h).SetQueueSizes(h, i, o); }
  bool SetEventMask(PortHandle h, std::uint32_t m) override { return Of(h).SetEventMask(h, m); }
  bool Purge(PortHandle h, std::uint32_t f) override { return Of(h).Purge(h, f); }
  bool ClearErrors(PortHandle h, std::uint32_t& w) override { return Of(h).ClearErrors(h, w); }
  bool Read(PortHandle h, std::uint8_t* b, std::uint32_t want, std::uint32_t& got) override {
    return Of(h).Read(h, b, want, got);
  }
  bool Write(PortHandle h, const std::uint8_t* b, std::uint32_t count, std::uint32_t& written) override {
    return Of(h).Write(h, b, count, written);
  }
  void Sleep(std::uint32_t ms) override { local_.Sleep(ms); }
  void PollPause(PortHandle h, std::uint32_t ms) override { Of(h).PollPause(h, ms); }
  void Close(PortHandle h) override;
  std::uint32_t LastError() const override { return last_->LastError(); }
  // The network backend knows the system's codes and its resolver's too.
  std::string ErrorText(std::uint32_t code) const override { return network_.ErrorText(code); }

 private:
  // The backend that owns `h` (the local one for a handle nobody owns, which
  // then fails as the system fails a bad handle); it answers LastError next.
  SerialPlatform& Of(PortHandle h);

  SerialPlatform& local_;
  SerialPlatform& network_;
  SerialPlatform* last_ = &local_;
  std::map<PortHandle, SerialPlatform*> owners_;
};
