/*
 * Keeps an unfinished frame in pending_ between calls, so a frame may arrive in pieces and one
 * call may complete several.
 */
#include "sim/frame_assembler.h"

namespace {

constexpr std::size_t kShortestFrame = 6;

}  // namespace

std::vector<FrameAssembler::Frame> FrameAssembler::Push(const std::uint8_t* bytes, std::size_t count,
                                                        std::int64_t nowUs) {
  std::vector<Frame> frames;
  // Measured from the last bytes that arrived, not from the STX, and noticed only at the next
  // call.
  if (!pending_.empty() && nowUs - lastUs_ > staleUs_) {
    skipped_ += pending_.size();
    pending_.clear();
  }
  if (count > 0) lastUs_ = nowUs;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    if (pending_.empty()) {
      if (b != STX) {
        ++skipped_;
        continue;
      }
      firstUs_ = nowUs;
    }
    pending_.push_back(b);
    // The count's low seven bits plus 3 is the whole length: 3 gives 6 and is kept, 2 gives 5 and
    // is dropped.
    if (pending_.size() == 2 && static_cast<std::size_t>(b & 0x7F) + 3 < kShortestFrame) {
      // No request is this short: resynchronise, perhaps on this very byte.
      skipped_ += 1;
      pending_.clear();
      if (b == STX) {
        pending_.push_back(b);
        firstUs_ = nowUs;
      } else {
        ++skipped_;
      }
      continue;
    }
    if (pending_.size() >= 2 && pending_.size() == static_cast<std::size_t>(pending_[1] & 0x7F) + 3) {
      frames.push_back(Frame{pending_, firstUs_});
      pending_.clear();
    }
  }
  return frames;
}
