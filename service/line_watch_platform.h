// A platform layer that passes every call on and notes whether a transfer
// failed: after an exchange without a reply, it tells a line that is gone
// (a failed read, write or status query: the device removed, the server
// closed) from a switcher that is silent on a working line.
#pragma once

#include "serial/serial_platform.h"

class LineWatchPlatform : public SerialPlatform {
 public:
  explicit LineWatchPlatform(SerialPlatform& inner) : inner_(inner) {}

  // Forgets earlier failures; called before each exchange.
  void Reset() { failed_ = false; }
  // A transfer failed since the last Reset.
  bool Failed() const { return failed_; }

  PortHandle OpenExclusive(const std::string& path) override { return inner_.OpenExclusive(path); }
  bool GetLineSettings(PortHandle h, LineSettings& s) override { return inner_.GetLineSettings(h, s); }
  bool SetLineSettings(PortHandle h, const LineSettings& s) override { return inner_.SetLineSettings(h, s); }
  bool SetQueueSizes(PortHandle h, std::uint32_t i, std::uint32_t o) override { return inner_.SetQueueSizes(h, i, o); }
  bool SetEventMask(PortHandle h, std::uint32_t m) override { return inner_.SetEventMask(h, m); }
  bool Purge(PortHandle h, std::uint32_t f) override { return inner_.Purge(h, f); }
  bool ClearErrors(PortHandle h, std::uint32_t& waiting) override { return Note(inner_.ClearErrors(h, waiting)); }
  bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) override {
    return Note(inner_.Read(h, buffer, want, got));
  }
  bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) override {
    return Note(inner_.Write(h, bytes, count, written));
  }
  void Sleep(std::uint32_t ms) override { inner_.Sleep(ms); }
  void PollPause(PortHandle h, std::uint32_t ms) override { inner_.PollPause(h, ms); }
  void Close(PortHandle h) override { inner_.Close(h); }
  std::uint32_t LastError() const override { return inner_.LastError(); }
  std::string ErrorText(std::uint32_t code) const override { return inner_.ErrorText(code); }

 private:
  bool Note(bool ok) {
    if (!ok) failed_ = true;
    return ok;
  }

  SerialPlatform& inner_;
  bool failed_ = false;
};
