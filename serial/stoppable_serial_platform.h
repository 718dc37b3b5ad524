// A platform layer that passes every call on to another one until it is told
// to stop; from then on every transfer fails at once with kStoppedError and
// no pause waits, so an exchange in progress ends within one port call.
// Closing still goes through, so the device is released as usual.
#pragma once

#include <functional>

#include "serial/serial_platform.h"

// An error code no system uses for its own ("customer" bit set).
constexpr std::uint32_t kStoppedError = 0x20000001;

class StoppableSerialPlatform : public SerialPlatform {
 public:
  StoppableSerialPlatform(SerialPlatform& inner, std::function<bool()> stopped)
      : inner_(inner), stopped_(std::move(stopped)) {}

  PortHandle OpenExclusive(const std::string& path) override;
  bool GetLineSettings(PortHandle h, LineSettings& s) override { return Pass() && inner_.GetLineSettings(h, s); }
  bool SetLineSettings(PortHandle h, const LineSettings& s) override { return Pass() && inner_.SetLineSettings(h, s); }
  bool SetQueueSizes(PortHandle h, std::uint32_t i, std::uint32_t o) override {
    return Pass() && inner_.SetQueueSizes(h, i, o);
  }
  bool SetEventMask(PortHandle h, std::uint32_t m) override { return Pass() && inner_.SetEventMask(h, m); }
  bool Purge(PortHandle h, std::uint32_t f) override { return Pass() && inner_.Purge(h, f); }
  bool ClearErrors(PortHandle h, std::uint32_t& w) override;
  bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) override;
  bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) override;
  void Sleep(std::uint32_t ms) override;
  void PollPause(PortHandle h, std::uint32_t ms) override;
  void Close(PortHandle h) override { inner_.Close(h); }
  std::uint32_t LastError() const override { return stoppedError_ ? kStoppedError : inner_.LastError(); }
  std::string ErrorText(std::uint32_t code) const override;

 private:
  // False, recording the stop, once stopped.
  bool Pass();

  SerialPlatform& inner_;
  std::function<bool()> stopped_;
  bool stoppedError_ = false;  // the last failure was the stop's
};
