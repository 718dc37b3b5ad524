// The POSIX backend: termios, with exclusive use by TIOCEXCL and flock.
#pragma once

#include <termios.h>

#include <map>

#include "serial/serial_platform.h"

// Drives serial ports through termios for code that knows only the SerialPlatform interface. Most
// calls report success as a bool, and the reason for a failure is asked for separately through
// LastError. That code is one value for the whole object, not one per port, so with several ports
// open it has to be read before another call can replace it. The saved line settings, by contrast,
// are kept per descriptor.
class PosixSerialPlatform : public SerialPlatform {
 public:
  PortHandle OpenExclusive(const std::string& path) override;
  bool GetLineSettings(PortHandle h, LineSettings& settings) override;
  bool SetLineSettings(PortHandle h, const LineSettings& settings) override;
  bool SetQueueSizes(PortHandle h, std::uint32_t input, std::uint32_t output) override;
  bool SetEventMask(PortHandle h, std::uint32_t mask) override;
  bool Purge(PortHandle h, std::uint32_t flags) override;
  bool ClearErrors(PortHandle h, std::uint32_t& bytesWaiting) override;
  bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) override;
  bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) override;
  void Sleep(std::uint32_t ms) override;
  void PollPause(PortHandle h, std::uint32_t ms) override;
  void Close(PortHandle h) override;
  std::uint32_t LastError() const override { return lastError_; }
  std::string ErrorText(std::uint32_t code) const override { return SystemErrorText(code); }

 private:
  bool Fail(int error);
  bool Valid(PortHandle h);

  std::uint32_t lastError_ = 0;
  // Line settings found at open, put back at close.
  std::map<int, termios> original_;
};
