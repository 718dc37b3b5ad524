// The narrow platform layer under the serial port: one operation per role the
// port relies on. A POSIX backend, a fake for tests and (later) a Win32
// backend each implement it in their own file; CMake picks the backend.
#pragma once

#include <cstdint>
#include <string>

using PortHandle = std::intptr_t;
constexpr PortHandle INVALID_HANDLE_VALUE = -1;

// The fields of the device's line settings that the port changes; a backend
// keeps every other setting (flow control and the like) as it reads it.
struct LineSettings {
  std::uint32_t BaudRate = 0;
  bool fBinary = false;   // binary mode, no end-of-file processing
  bool fParity = false;   // parity checking enabled
  std::uint8_t ByteSize = 8;
  std::uint8_t Parity = 0;    // NOPARITY, ODDPARITY, EVENPARITY
  std::uint8_t StopBits = 0;  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
};

constexpr std::uint8_t NOPARITY = 0;
constexpr std::uint8_t ODDPARITY = 1;
constexpr std::uint8_t EVENPARITY = 2;
constexpr std::uint8_t ONESTOPBIT = 0;
constexpr std::uint8_t TWOSTOPBITS = 2;

// Purge flags: abort pending transfers and empty both queues.
constexpr std::uint32_t PURGE_TXABORT = 0x0001;
constexpr std::uint32_t PURGE_RXABORT = 0x0002;
constexpr std::uint32_t PURGE_TXCLEAR = 0x0004;
constexpr std::uint32_t PURGE_RXCLEAR = 0x0008;
constexpr std::uint32_t EV_RXCHAR = 0x0001;

class SerialPlatform {
 public:
  virtual ~SerialPlatform() = default;

  // Opens an existing device for exclusive, synchronous reading and writing.
  // INVALID_HANDLE_VALUE on failure, with LastError() set.
  virtual PortHandle OpenExclusive(const std::string& path) = 0;
  virtual bool GetLineSettings(PortHandle h, LineSettings& settings) = 0;
  virtual bool SetLineSettings(PortHandle h, const LineSettings& settings) = 0;
  virtual bool SetQueueSizes(PortHandle h, std::uint32_t input, std::uint32_t output) = 0;
  virtual bool SetEventMask(PortHandle h, std::uint32_t mask) = 0;
  virtual bool Purge(PortHandle h, std::uint32_t flags) = 0;
  // Clears a pending line error and counts the bytes waiting to be read.
  virtual bool ClearErrors(PortHandle h, std::uint32_t& bytesWaiting) = 0;
  // Reads up to `want` bytes that are already waiting; never blocks.
  // A request for 0 bytes succeeds with 0 while the line is up.
  virtual bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) = 0;
  // Blocks until the driver has taken the bytes.
  virtual bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) = 0;
  // Pauses the thread for `ms` milliseconds.
  virtual void Sleep(std::uint32_t ms) = 0;
  // The pause between two polls of a read: at most `ms` milliseconds, and a
  // backend may end it as soon as input arrives or the line hangs up.
  virtual void PollPause(PortHandle h, std::uint32_t ms) = 0;
  virtual void Close(PortHandle h) = 0;
  // The system error code of the most recent failed call.
  virtual std::uint32_t LastError() const = 0;
};

// The backend this build runs on.
SerialPlatform& DefaultSerialPlatform();
