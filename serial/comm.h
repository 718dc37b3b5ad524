// TAVO_WindowsComm: the console's serial port, a thin object around one open
// device. Every call is synchronous. Failures are returned as false and the
// system error code is kept in m_dwLastError, which nothing resets.
#pragma once

#include <cstdint>
#include <string>

#include "serial/serial_platform.h"

constexpr std::uint32_t COMM_QUEUE_SIZE = 1024;
constexpr std::uint32_t COMM_PURGE_ALL = kPurgeAll;  // 0x0F
constexpr std::uint32_t COMM_OPEN_BAUD = 9600;
constexpr std::uint32_t COMM_LINE_BAUD = 38400;
constexpr std::uint32_t READ_POLL_PAUSE_MS = 5;
constexpr std::uint32_t READ_BUDGET_MS = 5000;  // counted in 1000 pauses, not measured
constexpr std::uint32_t WRITE_PIECE_SIZE = 16;
constexpr std::uint32_t WRITE_PIECE_PAUSE_MS = 10;

class TAVO_WindowsComm {
 public:
  explicit TAVO_WindowsComm(SerialPlatform& platform);
  virtual ~TAVO_WindowsComm();
  TAVO_WindowsComm(const TAVO_WindowsComm&) = delete;
  TAVO_WindowsComm& operator=(const TAVO_WindowsComm&) = delete;

  // Closes the device if one is open; closing a closed port does nothing.
  void Close();
  // Closes any open device, then opens `path` exclusively with 9600 8N1,
  // 1024-byte queues and empty queues. Only a failed open returns false;
  // failures of the settings, queue sizes or purge are recorded only.
  bool Open(const std::string& path);
  // Aborts pending transfers and empties both queues.
  bool Purge();
  // Clears the line's error state, then writes the whole run in one call.
  // The count taken by the driver goes to `written`; it is not compared.
  bool Write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written);
  // Collects exactly `count` bytes within 1000 polls, with a 5 ms pause
  // counted between polls (none before the first). Bytes beyond `count` stay
  // queued. False for no buffer or a count of 0 or less, without a port call.
  bool Read(std::uint8_t* buffer, std::int32_t count);
  // Collects whatever arrives within `waitUs` microseconds, up to `max`
  // bytes, without waiting once `max` have come: bytes a device sends after
  // its reply. The count read goes to `got`; false when the line failed.
  bool ReadArriving(std::uint8_t* buffer, std::uint32_t max, std::uint32_t waitUs, std::uint32_t& got);
  // How many bytes the last Read put into its buffer, also when it failed.
  std::uint32_t LastReadCount() const { return lastReadCount_; }

  bool IsOpen() const { return m_hComm != kNoPort; }
  SerialPlatform& Platform() { return *platform_; }

  PortHandle m_hComm = kNoPort;
  std::uint32_t m_dwLastError = 0;

 private:
  SerialPlatform* platform_;
  std::uint32_t lastReadCount_ = 0;
};

// Writes the run in 16-byte pieces, each followed by a 10 ms pause. Stops at
// the first failed piece (no pause after it). 0 bytes: true, no port call.
bool WriteChunked(TAVO_WindowsComm& port, const std::uint8_t* bytes, std::uint32_t count);

// The console's line configuration, applied right after Open: purge, event
// mask, 38400 baud, 8 data bits, no parity, 1 stop bit, binary mode. False
// when the settings were refused; the device then stays open.
bool ApplyLineSettings(TAVO_WindowsComm& port);
