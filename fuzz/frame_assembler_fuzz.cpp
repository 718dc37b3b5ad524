// libFuzzer target: the simulator's frame assembler must cut the same frames
// from a byte stream however the stream is chunked on its way in. The first
// input bytes choose the chunk sizes; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/chunked_input.h"

#include "sim/frame_assembler.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<Bytes> Cut(const std::uint8_t* stream, std::size_t size, const std::vector<std::size_t>& chunks) {
  FrameAssembler assembler;
  std::vector<Bytes> frames;
  std::size_t offset = 0;
  for (std::size_t i = 0; offset < size; ++i) {
    std::size_t piece = chunks.empty() ? size : chunks[i % chunks.size()];
    if (piece > size - offset) piece = size - offset;
    // All at one instant: no partial frame goes stale between the pieces.
    for (const auto& frame : assembler.Push(stream + offset, piece, 0)) frames.push_back(frame.bytes);
    offset += piece;
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ChunkedInput input;
  if (!ReadChunkedInput(data, size, input)) return 0;
  const std::uint8_t* stream = input.stream;
  const std::size_t length = input.length;
  const std::vector<std::size_t>& chunks = input.chunks;

  const std::vector<Bytes> whole = Cut(stream, length, {});
  Require(Cut(stream, length, chunks) == whole);
  Require(Cut(stream, length, {1}) == whole);
  for (const Bytes& frame : whole) {
    Require(frame.size() >= 6 && frame[0] == STX);
    Require(frame.size() == static_cast<std::size_t>(frame[1] & 0x7F) + 3);
  }
  return 0;
}
