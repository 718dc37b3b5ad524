// Telnet framing for RFC 2217 lines: escaping of data bytes, the commands the
// client sends, and a decoder that separates line data from Telnet commands
// in what the server sends. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "protocol/frame.h"

namespace telnet {

constexpr std::uint8_t IAC = 255;
constexpr std::uint8_t DONT = 254;
constexpr std::uint8_t DO = 253;
constexpr std::uint8_t WONT = 252;
constexpr std::uint8_t WILL = 251;
constexpr std::uint8_t SB = 250;
constexpr std::uint8_t SE = 240;

constexpr std::uint8_t OPT_BINARY = 0;
constexpr std::uint8_t OPT_COM_PORT = 44;

// COM port control commands, client to server; the server answers with the
// same command plus SERVER_OFFSET.
constexpr std::uint8_t CPC_SET_BAUDRATE = 1;
constexpr std::uint8_t CPC_SET_DATASIZE = 2;
constexpr std::uint8_t CPC_SET_PARITY = 3;
constexpr std::uint8_t CPC_SET_STOPSIZE = 4;
constexpr std::uint8_t SERVER_OFFSET = 100;

constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kStopSizeOne = 1;

// Data bytes as they go on the connection: each 0xFF doubled.
Bytes Escape(const std::uint8_t* data, std::size_t count);
// IAC verb option.
Bytes Negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
Bytes ComPortCommand(std::uint8_t command, const Bytes& value);

// A command the server sent: a negotiation (verb, option) or a
// subnegotiation (verb SB, option, and its payload after the option).
struct Command {
  std::uint8_t verb;
  std::uint8_t option;
  Bytes payload;
};

// The longest subnegotiation kept (option and payload); what a server sends
// past it, before its end, is dropped. A COM port answer is a few bytes; a
// server that never ends one must not fill the memory.
constexpr std::size_t kMaxSubnegotiation = 256;

class Decoder {
 public:
  // Takes received bytes: line data goes to `data`, commands to `commands`.
  void Feed(const std::uint8_t* bytes, std::size_t count, std::deque<std::uint8_t>& data,
            std::vector<Command>& commands);

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  Bytes sub_;
};

}  // namespace telnet
