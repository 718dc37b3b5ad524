// A scriptable serial backend for tests: no device, no real time. It records
// every call, counts polls and pauses, delivers input after a chosen number
// of read pauses, can answer each write through a responder (a stand-in
// switcher), and can make any call fail.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "serial/serial_platform.h"

class FakeSerialPlatform : public SerialPlatform {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // --- Script ---
  // Paths that exist; an empty set means every path exists.
  std::vector<std::string> devices;
  std::vector<std::string> busy;           // paths held by another program
  bool failGetLineSettings = false;
  bool failSetLineSettings = false;
  bool failQueueSizes = false;
  bool failEventMask = false;
  bool failPurge = false;
  bool failClearErrors = false;
  bool failReads = false;
  int failWriteCall = 0;                   // 1-based write call to fail; 0: none
  bool failAllWrites = false;
  std::uint32_t errorCode = 5;             // code LastError() reports for a failure
  // Bytes that arrive once `afterPauses` read pauses have passed (0: now).
  void Arrive(std::uint32_t afterPauses, const Bytes& bytes);
  // Called with the bytes of each successful write; what it returns arrives
  // at once (a switcher that answers within one poll).
  std::function<Bytes(const Bytes&)> responder;

  // --- Record ---
  std::vector<std::string> calls;          // "open PATH", "write 16", "sleep 10", "pause 5", "close", ...
  std::vector<Bytes> writes;
  std::vector<std::string> opened;
  int polls = 0;                           // ClearErrors calls
  int pauses = 0;                          // PollPause calls
  int reads = 0;                           // Read calls
  std::uint32_t pausedMs = 0;
  std::deque<std::uint8_t> input;          // bytes waiting to be read
  LineSettings line;                       // settings of the open device
  PortHandle openHandle = kNoPort;

  // Every byte of the runs, in hex.
  std::string Joined(const std::vector<Bytes>& runs) const;

  // --- SerialPlatform ---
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
  std::string ErrorText(std::uint32_t code) const override { return "fake error " + std::to_string(code); }

 private:
  bool Fail();
  bool IsOpen(PortHandle h) const { return h != kNoPort && h == openHandle; }
  void DeliverDue();

  std::uint32_t lastError_ = 0;
  PortHandle nextHandle_ = 100;
  int writeCalls_ = 0;
  std::multimap<std::uint32_t, Bytes> scheduled_;
};
