/*
 * Builds outgoing frames with their counts and checksum, and maps either form of a destination
 * byte to one slot number.
 */
#include "protocol/frame.h"

std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return 0x00;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  // Run and checksum add up to 0 modulo 256: 02 06 sums to 08 and gives F8. A sum of 0 gives
  // 0x100, which the cast cuts to 0x00.
  return static_cast<std::uint8_t>(0x100 - sum);
}

Bytes BuildFrame(std::uint8_t type, const Bytes& body) {
  const std::size_t m = body.size();
  if (m == 0 || m > MAX_BODY_LENGTH) return {};
  Bytes frame;
  frame.reserve(m + FRAME_OVERHEAD);
  frame.push_back(STX);
  // Counts type, inner count and body, hence m + 2.
  frame.push_back(static_cast<std::uint8_t>(COUNT_FLAG | (m + 2)));
  frame.push_back(type);
  frame.push_back(static_cast<std::uint8_t>(COUNT_FLAG | m));
  frame.insert(frame.end(), body.begin(), body.end());
  // The sum leaves out STX.
  frame.push_back(FrameChecksum(frame.data() + 1, frame.size() - 1));
  return frame;
}

int DestinationSlot(std::uint8_t destination) {
  switch (destination) {
    case DEST_PGM: return 0;  // the index and the code are one byte for PGM
    case DEST_PST: return 1;  // and for PST
    case DEST_INDEX_AUX1: case DEST_AUX1: return 2;
    case DEST_INDEX_AUX2: case DEST_AUX2: return 3;
    default: return -1;
  }
}
