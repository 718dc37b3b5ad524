// A line on a descriptor: a pseudo-terminal's master side or a TCP client.
// Waits to the microsecond: a millisecond's rounding would be a third of a
// short exchange's wire time.
#pragma once

#include "sim/sim_line.h"

class FdLine : public SimLine {
 public:
  explicit FdLine(int fd) : fd_(fd) {}  // does not own fd
  Wait WaitForInput(std::int64_t us) override;
  long Read(std::uint8_t* buffer, std::size_t size) override;
  bool Write(const std::uint8_t* bytes, std::size_t count) override;
  // The system's error of the call that lost the line (0: it hung up).
  int LostError() const { return lostError_; }

 private:
  int fd_;
  int lostError_ = 0;
};
