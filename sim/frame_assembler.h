// Cuts the byte stream from the console into request frames: skips bytes
// before an STX, takes the frame's length from its outer count, and drops a
// frame left unfinished for longer than a stale limit.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/frame.h"

class FrameAssembler {
 public:
  struct Frame {
    Bytes bytes;
    std::int64_t firstByteUs;  // when its STX arrived
  };

  explicit FrameAssembler(std::int64_t staleUs = 200000) : staleUs_(staleUs) {}

  // Adds bytes that arrived at `nowUs`; returns the frames they complete.
  std::vector<Frame> Push(const std::uint8_t* bytes, std::size_t count, std::int64_t nowUs);

  std::size_t Skipped() const { return skipped_; }

 private:
  Bytes pending_;
  std::int64_t firstUs_ = 0;
  std::int64_t lastUs_ = 0;
  std::int64_t staleUs_;
  std::size_t skipped_ = 0;
};
