/*
 * Turns line data into Telnet bytes and separates the two again on the way back. Feed takes the
 * server's stream byte by byte and keeps its place between calls, so each connection needs its own
 * Decoder, fed in order, however the receives cut the stream.
 */
#include "net/telnet_codec.h"

namespace telnet {

Bytes Escape(const std::uint8_t* data, std::size_t count) {
  Bytes out;
  out.reserve(count + 2);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(data[i]);
    if (data[i] == IAC) out.push_back(IAC);
  }
  return out;
}

Bytes Negotiation(std::uint8_t verb, std::uint8_t option) { return {IAC, verb, option}; }

Bytes ComPortCommand(std::uint8_t command, const Bytes& value) {
  Bytes out = {IAC, SB, OPT_COM_PORT, command};
  // The value may itself hold 0xFF, which would otherwise look like the end of the command: 65280
  // baud is 00 00 FF 00 and goes as 00 00 FF FF 00.
  const Bytes escaped = Escape(value.data(), value.size());
  out.insert(out.end(), escaped.begin(), escaped.end());
  out.insert(out.end(), {IAC, SE});
  return out;
}

void Decoder::Feed(const std::uint8_t* bytes, std::size_t count, std::deque<std::uint8_t>& data,
                   std::vector<Command>& commands) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    switch (state_) {
      case State::Data:
        if (b == IAC) {
          state_ = State::Iac;
        } else {
          data.push_back(b);
        }
        break;
      case State::Iac:
        if (b == IAC) {
          data.push_back(IAC);
          state_ = State::Data;
        } else if (b == WILL || b == WONT || b == DO || b == DONT) {
          verb_ = b;
          state_ = State::Option;
        } else if (b == SB) {
          // Option and payload collect here together: 44, 102, 8 ends as option 44 with payload
          // 102, 8.
          sub_.clear();
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // NOP, GA and the like carry nothing for us
        }
        break;
      case State::Option:
        commands.push_back(Command{verb_, b, {}});
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == IAC) {
          state_ = State::SubIac;
        } else if (sub_.size() < kMaxSubnegotiation) {
          sub_.push_back(b);
        }
        break;
      case State::SubIac:
        if (b == IAC) {
          // A doubled 0xFF stands for one payload byte and does not end the subnegotiation.
          if (sub_.size() < kMaxSubnegotiation) sub_.push_back(IAC);
          state_ = State::Sub;
        } else {
          // SE ends it; anything else is a malformed end, taken as one.
          if (!sub_.empty()) commands.push_back(Command{SB, sub_[0], Bytes(sub_.begin() + 1, sub_.end())});
          sub_.clear();
          state_ = State::Data;
        }
        break;
    }
  }
}

}  // namespace telnet
