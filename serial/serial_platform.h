// The narrow platform layer under the serial port: one operation per role the
// port relies on. The POSIX backend, the Win32 backend, network lines and a
// fake for tests each implement it in their own file; CMake picks the backend.
// The names here are the layer's own, so that a backend can include its
// system headers beside this one.
#pragma once

#include <cstdint>
#include <string>

using PortHandle = std::intptr_t;
// The handle of no open device: all bits set.
constexpr PortHandle kNoPort = -1;

enum class LineParity : std::uint8_t { None, Odd, Even };
enum class LineStopBits : std::uint8_t { One, OneAndHalf, Two };

// The fields of the device's line settings that the port changes; a backend
// keeps every other setting (flow control and the like) as it finds it.
struct LineSettings {
  std::uint32_t baudRate = 0;
  bool binaryMode = false;   // no end-of-file character processing
  bool parityCheck = false;  // parity checking enabled
  std::uint8_t dataBits = 8;
  LineParity parity = LineParity::None;
  LineStopBits stopBits = LineStopBits::One;
};

// What Purge does: abort pending transfers and empty the queues.
constexpr std::uint32_t kPurgeTxAbort = 0x0001;
constexpr std::uint32_t kPurgeRxAbort = 0x0002;
constexpr std::uint32_t kPurgeTxClear = 0x0004;
constexpr std::uint32_t kPurgeRxClear = 0x0008;
constexpr std::uint32_t kPurgeAll = kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear;
// The line event "a byte was received".
constexpr std::uint32_t kEventRxChar = 0x0001;
// How long one write may wait for the line to take its bytes: the exchange's
// budget.
constexpr std::uint32_t WRITE_BUDGET_MS = 5000;

class SerialPlatform {
 public:
  virtual ~SerialPlatform() = default;

  // Opens an existing device for exclusive, synchronous reading and writing.
  // kNoPort on failure, with LastError() set.
  virtual PortHandle OpenExclusive(const std::string& path) = 0;
  virtual bool GetLineSettings(PortHandle h, LineSettings& settings) = 0;
  virtual bool SetLineSettings(PortHandle h, const LineSettings& settings) = 0;
  virtual bool SetQueueSizes(PortHandle h, std::uint32_t input, std::uint32_t output) = 0;
  virtual bool SetEventMask(PortHandle h, std::uint32_t mask) = 0;
  virtual bool Purge(PortHandle h, std::uint32_t flags) = 0;
  // Clears a pending line error and counts the bytes waiting to be read.
  // On failure `bytesWaiting` is 0.
  virtual bool ClearErrors(PortHandle h, std::uint32_t& bytesWaiting) = 0;
  // Reads up to `want` bytes that are already waiting; never blocks.
  // A request for 0 bytes succeeds with 0 while the line is up.
  virtual bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) = 0;
  // Blocks until the driver has taken the bytes, for at most
  // WRITE_BUDGET_MS: a line that takes nothing (flow control held off, a
  // stalled server) fails the write then rather than hanging it.
  virtual bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) = 0;
  // Pauses the thread for `ms` milliseconds.
  virtual void Sleep(std::uint32_t ms) = 0;
  // The pause between two polls of a read: at most `ms` milliseconds, and a
  // backend may end it as soon as input arrives or the line hangs up.
  virtual void PollPause(PortHandle h, std::uint32_t ms) = 0;
  virtual void Close(PortHandle h) = 0;
  // The system error code of the most recent failed call.
  virtual std::uint32_t LastError() const = 0;
  // The text of an error code of this backend.
  virtual std::string ErrorText(std::uint32_t code) const = 0;
};

// SystemErrorText, the text of the system's error codes.
#include "platform/system_text.h"
