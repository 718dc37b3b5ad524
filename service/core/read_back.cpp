/*
 * Turns commands into the reads that confirm them. ReadBackOf marks the parts a command touches,
 * Add merges the marks of a run by OR, so a part touched twice is read once, and ReadsOf turns the
 * sum into a list. `everything` is carried along but yields no read here, so the caller has to
 * look at it.
 */
#include "service/core/read_back.h"

namespace {

constexpr std::uint8_t Bit(int destination) { return static_cast<std::uint8_t>(1u << destination); }

int CountOf(std::uint8_t bits) {
  int count = 0;
  // Each round clears the lowest set bit: 0b0110 becomes 0b0100, then 0, which counts 2.
  for (; bits != 0; bits &= static_cast<std::uint8_t>(bits - 1)) ++count;
  return count;
}

}  // namespace

void ReadBack::Add(const ReadBack& other) {
  crosspoints = static_cast<std::uint8_t>(crosspoints | other.crosspoints);
  locks = locks || other.locks;
  bypass = bypass || other.bypass;
  everything = everything || other.everything;
}

ReadBack ReadBackOf(const Command& command) {
  ReadBack r;
  switch (command.kind) {
    case CommandKind::Crosspoint:
      // An index out of range leaves the result empty and never reaches the shift in Bit.
      if (command.dest >= 0 && command.dest < kDestinationCount) r.crosspoints = Bit(command.dest);
      break;
    case CommandKind::Take:
      r.crosspoints = Bit(0) | Bit(1);
      break;
    case CommandKind::TakeAll:
    case CommandKind::PresetRecall:
      r.crosspoints = Bit(0) | Bit(1) | Bit(2) | Bit(3);
      break;
    case CommandKind::Bypass:
      r.bypass = true;
      break;
    case CommandKind::Lock:
    case CommandKind::Locks:
      r.locks = true;
      break;
    case CommandKind::TxStart:
      r.everything = true;
      break;
    case CommandKind::Refresh:
    case CommandKind::Label:
    case CommandKind::PresetSave:
    case CommandKind::PresetDelete:
      break;
  }
  return r;
}

std::vector<ConfirmingRead> ReadsOf(const ReadBack& readBack) {
  std::vector<ConfirmingRead> reads;
  if (CountOf(readBack.crosspoints) == 1) {
    for (int i = 0; i < kDestinationCount; ++i) {
      // With a single bit set this matches once: 0b0100 gives i = 2.
      if (readBack.crosspoints == Bit(i)) reads.push_back({StateRead::Crosspoints, true, static_cast<Destination>(i)});
    }
  } else if (readBack.crosspoints != 0) {
    reads.push_back({StateRead::Crosspoints});
  }
  if (readBack.locks) reads.push_back({StateRead::DestLocks});
  if (readBack.bypass) reads.push_back({StateRead::Bypass});
  return reads;
}
