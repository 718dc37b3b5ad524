// A platform layer that passes every call on and notes the first transfer
// that failed, with its error: after an exchange without a reply, it tells
// a line that is gone (a failed read, write or status query: the device
// removed, the server closed, a write the line did not take in its budget)
// from a switcher that is silent on a working line, and says which it was.
#pragma once

#include "serial/forwarding_serial_platform.h"

// The transfers of an open line that can fail.
enum class LineTransfer { StatusQuery, Read, Write };

class LineWatchPlatform : public ForwardingSerialPlatform {
 public:
  explicit LineWatchPlatform(SerialPlatform& inner) : ForwardingSerialPlatform(inner) {}

  // Forgets earlier failures; called before each exchange.
  void Reset() { failed_ = false; }
  // A transfer failed since the last Reset.
  bool Failed() const { return failed_; }
  // The first transfer that failed since the last Reset, and its error
  // (as the backend recorded it then); meaningful while Failed().
  LineTransfer FailedTransfer() const { return transfer_; }
  std::uint32_t FailedError() const { return error_; }

  bool ClearErrors(PortHandle h, std::uint32_t& waiting) override {
    return Note(inner_.ClearErrors(h, waiting), LineTransfer::StatusQuery);
  }
  bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) override {
    return Note(inner_.Read(h, buffer, want, got), LineTransfer::Read);
  }
  bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) override {
    return Note(inner_.Write(h, bytes, count, written), LineTransfer::Write);
  }

 private:
  bool Note(bool ok, LineTransfer transfer) {
    if (!ok && !failed_) {
      failed_ = true;
      transfer_ = transfer;
      error_ = inner_.LastError();
    }
    return ok;
  }

  bool failed_ = false;
  LineTransfer transfer_ = LineTransfer::Read;
  std::uint32_t error_ = 0;
};
