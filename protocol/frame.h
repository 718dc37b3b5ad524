// Frame layout shared by every request and report on the switcher's line:
//   STX, outer count, type, inner count, body (commands), checksum.
// All fields are single bytes; the counts carry COUNT_FLAG in their top bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t STX = 0x02;
constexpr std::uint8_t COUNT_FLAG = 0x80;

constexpr std::uint8_t TYPE_SET = 0x01;    // console -> switcher, answered by one byte
constexpr std::uint8_t TYPE_GET = 0x02;    // console -> switcher, answered by a report
constexpr std::uint8_t TYPE_REPLY = 0x03;  // switcher -> console, a report

// One-byte answers to a TYPE_SET request. Not the ASCII ACK/NAK (0x06/0x15).
constexpr std::uint8_t ACK_BYTE = 0x04;
constexpr std::uint8_t NAK_BYTE = 0x05;

// A source channel: the switcher's sources are numbered 1 to 18; 0 names
// none.
constexpr std::uint8_t CHANNEL_MIN = 1;
constexpr std::uint8_t CHANNEL_MAX = 18;
constexpr bool ValidChannel(std::uint8_t channel) { return channel >= CHANNEL_MIN && channel <= CHANNEL_MAX; }

// Destination codes (one bit each); PGM and PST equal their index form.
constexpr std::uint8_t DEST_ALL = 0x00;
constexpr std::uint8_t DEST_PGM = 0x01;
constexpr std::uint8_t DEST_PST = 0x02;
constexpr std::uint8_t DEST_AUX1 = 0x40;
constexpr std::uint8_t DEST_AUX2 = 0x80;

// Destination index form, carried by the ordinary Get/Set and per-destination
// lock requests; the "New Get" requests, TAKE ALL and the all-lock requests
// carry the code form above.
constexpr std::uint8_t DEST_INDEX_PGM = 0x01;
constexpr std::uint8_t DEST_INDEX_PST = 0x02;
constexpr std::uint8_t DEST_INDEX_AUX1 = 0x03;
constexpr std::uint8_t DEST_INDEX_AUX2 = 0x04;

// Position 0..3 (PGM, PST, Aux1, Aux2) of a destination byte in either
// form: index 1 to 4, or code 0x01, 0x02, 0x40, 0x80. -1 for any other byte.
int DestinationSlot(std::uint8_t destination);

// Longest body a seven-bit outer count allows (n = m + 2 <= 127).
constexpr std::size_t MAX_BODY_LENGTH = 125;
constexpr std::size_t FRAME_OVERHEAD = 5;  // STX, two counts, type, checksum

// Two's complement of the 8-bit sum of the run; 0x00 for an empty or absent run.
std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::size_t length);

// Composes STX, counts, type, body and checksum. The body must hold 1 to
// MAX_BODY_LENGTH bytes; any other size yields an empty frame.
Bytes BuildFrame(std::uint8_t type, const Bytes& body);
