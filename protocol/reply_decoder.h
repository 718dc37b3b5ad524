// Recognises the switcher's four multi-byte reports. Keeps no state,
// allocates nothing, and reads only the bytes it is given.
#pragma once

#include <cstdint>

enum ReplyKind : std::int32_t {
  REPLY_NONE = 0,
  REPLY_ACK = 1,  // set by the reply handling, never by the decoder
  REPLY_NAK = 2,  // likewise
  REPLY_CROSSPOINT = 5,
  REPLY_DEST_LOCK = 6,
  REPLY_BYPASS = 7,
  REPLY_AUX_ATTACH = 8,
};

struct ReplyInfo {
  std::int32_t kind;
  std::uint8_t data[4];
};

// Name of a kind as written in code ("REPLY_BYPASS"), or nullptr for a value
// that is no ReplyKind.
const char* ReplyKindName(std::int32_t kind);

// Decodes the frame that starts at the first STX of `bytes`.
// The caller sets info->kind to REPLY_NONE first: some outcomes leave it as
// it was. data is always cleared (unless an argument is absent).
// Returns the number of leading input bytes dealt with:
//   recognised report      index just past its checksum
//   rejected frame         index just past its STX
//   < 5 bytes from STX on  index of the STX (length when there is none)
//   0                      crosspoint report past the end of the input or with
//                          an outer count below 0x7D; an absent argument
std::uint32_t DecodeReply(std::uint32_t length, const std::uint8_t* bytes, ReplyInfo* info);
