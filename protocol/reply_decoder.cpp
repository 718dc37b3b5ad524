/*
 * Tests the bytes from the first STX against a table of fixed reports, then against the crosspoint
 * report, whose length comes from its outer count. Kind and values go out in ReplyInfo, the number
 * of bytes dealt with as the return value. A rejected frame uses up its STX and what precedes it,
 * so a caller can search on from the next byte.
 */
#include "protocol/reply_decoder.h"

#include <cstddef>

#include "protocol/frame.h"
#include "protocol/requests.h"

namespace {

// The three reports of fixed shape, tried in this order before the crosspoint
// report. Their command codes differ, so at most one can match.
struct FixedReport {
  ReplyKind kind;
  std::uint32_t length;
  std::uint8_t header[4];    // offsets 1 to 4
  std::uint32_t values;      // value bytes from offset 5 on, copied to data[0..]
  bool binaryValues;         // each value must be 0 or 1
};

constexpr FixedReport kFixedReports[] = {
    {REPLY_BYPASS, 8, {0x85, TYPE_REPLY, 0x83, CMD_GET_BYPASS}, 2, true},
    {REPLY_DEST_LOCK, 7, {0x84, TYPE_REPLY, 0x82, CMD_GET_DEST_LOCKS}, 1, false},
    {REPLY_AUX_ATTACH, 8, {0x85, TYPE_REPLY, 0x83, CMD_GET_AUX_ATTACH}, 2, true},
};

// Checks the length first, so that no index below runs past the input.
bool Matches(const FixedReport& report, const std::uint8_t* frame, std::uint32_t available) {
  if (available < report.length) return false;
  for (int i = 0; i < 4; ++i) {
    if (frame[1 + i] != report.header[i]) return false;
  }
  if (report.binaryValues) {
    for (std::uint32_t v = 0; v < report.values; ++v) {
      if (frame[5 + v] > 0x01) return false;
    }
  }
  const std::uint32_t last = report.length - 1;
  // Sums from the outer count up to the byte before the checksum: offsets 1 to 6 for a report of 8
  // bytes.
  return frame[last] == FrameChecksum(frame + 1, last - 1);
}

// The outer count is 0x80 plus the bytes between it and the checksum; STX, the count and the
// checksum add 3. So 0x96 means 150 - 125 = 25 bytes.
constexpr int kOuterCountToLength = 125;  // L = outer count - 0x7D
constexpr std::uint32_t kEntrySize = 5;

}  // namespace

const char* ReplyKindName(std::int32_t kind) {
  switch (kind) {
    case REPLY_NONE: return "REPLY_NONE";
    case REPLY_ACK: return "REPLY_ACK";
    case REPLY_NAK: return "REPLY_NAK";
    case REPLY_CROSSPOINT: return "REPLY_CROSSPOINT";
    case REPLY_DEST_LOCK: return "REPLY_DEST_LOCK";
    case REPLY_BYPASS: return "REPLY_BYPASS";
    case REPLY_AUX_ATTACH: return "REPLY_AUX_ATTACH";
    default: return nullptr;
  }
}

std::uint32_t DecodeReply(std::uint32_t length, const std::uint8_t* bytes, ReplyInfo* info) {
  if (bytes == nullptr || info == nullptr) return 0;
  for (auto& d : info->data) d = 0;

  std::uint32_t s = 0;
  while (s < length && bytes[s] != STX) ++s;
  const std::uint32_t available = length - s;
  // The tests below read up to f[4]. Returning s keeps the STX, so the frame can be decoded once
  // more bytes are there.
  if (available < 5) return s;
  const std::uint8_t* f = bytes + s;

  for (const FixedReport& report : kFixedReports) {
    if (!Matches(report, f, available)) continue;
    info->kind = report.kind;
    for (std::uint32_t v = 0; v < report.values; ++v) info->data[v] = f[5 + v];
    return s + report.length;
  }

  if (f[2] != TYPE_REPLY || static_cast<int>(f[1]) - static_cast<int>(f[3]) != 2 ||
      f[4] != CMD_CROSSPOINT) {
    info->kind = REPLY_NONE;
    return s + 1;
  }

  const int frameLength = static_cast<int>(f[1]) - kOuterCountToLength;
  if (frameLength < 0 || static_cast<std::uint32_t>(frameLength) > available) return 0;
  const auto L = static_cast<std::uint32_t>(frameLength);
  // The L < 6 test comes first because L - 1 and L - 2 would wrap for a tiny L.
  if (L < 6 || f[L - 1] != FrameChecksum(f + 1, L - 2)) return s + 1;

  // 25 bytes hold (25 - 5) / 5 = 4 entries, 10 bytes hold one.
  const std::uint32_t entries = (L - 5) / kEntrySize;
  for (std::uint32_t g = 0; g < entries; ++g) {
    const int slot = DestinationSlot(f[6 + kEntrySize * g]);
    const std::uint8_t source = f[7 + kEntrySize * g];
    // A skipped entry leaves its slot as it was; source 0 passes. Of two entries for one slot the
    // later holds.
    if (slot < 0 || source > CHANNEL_MAX) continue;
    info->data[slot] = source;
  }
  info->kind = REPLY_CROSSPOINT;
  return s + L;
}
