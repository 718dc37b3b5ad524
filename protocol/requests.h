// The twelve requests the console sends, byte for byte, and the number of
// reply bytes the console reads after each. Builders put whatever byte they
// are given into the frame; range checks belong to the operations.
#pragma once

#include <cstdint>

#include "protocol/frame.h"

// Command codes: the first byte of each command in a request body.
constexpr std::uint8_t CMD_CROSSPOINT = 0x06;
constexpr std::uint8_t CMD_TX_START = 0x02;
constexpr std::uint8_t CMD_GET_BYPASS = 0x51;
constexpr std::uint8_t CMD_GET_DEST_LOCKS = 0x52;
constexpr std::uint8_t CMD_GET_AUX_ATTACH = 0x53;
constexpr std::uint8_t CMD_BYPASS_ON = 0x80;
constexpr std::uint8_t CMD_BYPASS_OFF = 0x81;
constexpr std::uint8_t CMD_LOCK = 0x82;
constexpr std::uint8_t CMD_UNLOCK = 0x83;

// Reply lengths the console reads.
constexpr std::uint32_t REPLY_LEN_ANSWER = 1;       // ACK_BYTE or NAK_BYTE
constexpr std::uint32_t REPLY_LEN_DEST_LOCK = 7;
constexpr std::uint32_t REPLY_LEN_BYPASS = 8;
constexpr std::uint32_t REPLY_LEN_AUX_ATTACH = 8;
constexpr std::uint32_t REPLY_LEN_CROSSPOINT_ONE = 10;
constexpr std::uint32_t REPLY_LEN_CROSSPOINT_ALL = 25;

// A built request and the reply length the console reads after sending it.
struct Request {
  Bytes frame;
  std::uint32_t replyLength;
};

Request REQ_GET_CROSSPOINT(std::uint8_t destination);
Request REQ_SET_CROSSPOINT(std::uint8_t destinationIndex, std::uint8_t source);
Request REQ_TAKE(std::uint8_t pgm, std::uint8_t pst);
Request REQ_TAKE_ALL(std::uint8_t pgm, std::uint8_t pst, std::uint8_t aux1, std::uint8_t aux2);
Request REQ_TX_START();
Request REQ_GET_BYPASS();
Request REQ_SET_BYPASS(bool on);
Request REQ_GET_DEST_LOCKS();
Request REQ_SET_DEST_LOCK(std::uint8_t destinationIndex, bool lock);
Request REQ_SET_ALL_LOCKS();
Request REQ_CANCEL_ALL_LOCKS();
Request REQ_GET_AUX_ATTACH();
