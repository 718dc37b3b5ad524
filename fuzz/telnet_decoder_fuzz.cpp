// libFuzzer target: the Telnet decoder of RFC 2217 lines. However the
// server's bytes are chunked on their way in, the line data that comes out
// is the data that went in, with IAC IAC made one 0xFF and commands and
// subnegotiations taken out, and the commands are those a small reference
// decoder, written here over the whole input at once, finds. The first
// input bytes choose the chunk sizes; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "fuzz/chunked_input.h"

#include "net/telnet_codec.h"

namespace {

using namespace telnet;

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Decoded {
  Bytes data;
  std::vector<Command> commands;
};

Decoded Decode(const std::uint8_t* stream, std::size_t size, const std::vector<std::size_t>& chunks) {
  Decoder decoder;
  std::deque<std::uint8_t> data;
  Decoded out;
  std::size_t offset = 0;
  for (std::size_t i = 0; offset < size; ++i) {
    std::size_t piece = chunks.empty() ? size : chunks[i % chunks.size()];
    if (piece > size - offset) piece = size - offset;
    decoder.Feed(stream + offset, piece, data, out.commands);
    offset += piece;
  }
  out.data.assign(data.begin(), data.end());
  return out;
}

// The reference: by index over the whole input. A command cut short by the
// end of the input yields nothing.
Decoded Reference(const std::uint8_t* in, std::size_t n) {
  Decoded out;
  std::size_t i = 0;
  while (i < n) {
    if (in[i] != IAC) {
      out.data.push_back(in[i++]);
      continue;
    }
    if (i + 1 >= n) break;
    const std::uint8_t c = in[i + 1];
    if (c == IAC) {
      out.data.push_back(IAC);
      i += 2;
    } else if (c == WILL || c == WONT || c == DO || c == DONT) {
      if (i + 2 >= n) break;
      out.commands.push_back(Command{c, in[i + 2], {}});
      i += 3;
    } else if (c == SB) {
      Bytes sub;
      std::size_t j = i + 2;
      bool ended = false;
      while (j < n) {
        if (in[j] != IAC) {
          if (sub.size() < kMaxSubnegotiation) sub.push_back(in[j]);
          ++j;
        } else if (j + 1 >= n) {
          break;
        } else if (in[j + 1] == IAC) {
          if (sub.size() < kMaxSubnegotiation) sub.push_back(IAC);
          j += 2;
        } else {
          ended = true;  // SE, or any other end
          j += 2;
          break;
        }
      }
      if (!ended) break;
      if (!sub.empty()) out.commands.push_back(Command{SB, sub[0], Bytes(sub.begin() + 1, sub.end())});
      i = j;
    } else {
      i += 2;  // NOP, GA and the like
    }
  }
  return out;
}

bool Same(const Decoded& a, const Decoded& b) {
  if (a.data != b.data || a.commands.size() != b.commands.size()) return false;
  for (std::size_t i = 0; i < a.commands.size(); ++i) {
    const Command& x = a.commands[i];
    const Command& y = b.commands[i];
    if (x.verb != y.verb || x.option != y.option || x.payload != y.payload) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ChunkedInput input;
  if (!ReadChunkedInput(data, size, input)) return 0;
  const std::uint8_t* stream = input.stream;
  const std::size_t length = input.length;
  const std::vector<std::size_t>& chunks = input.chunks;

  const Decoded expected = Reference(stream, length);
  Require(Same(Decode(stream, length, {}), expected));
  Require(Same(Decode(stream, length, chunks), expected));
  Require(Same(Decode(stream, length, {1}), expected));
  return 0;
}
