// libFuzzer target: the Videohub block reader. Any bytes, in any pieces,
// give the same blocks as in one piece and never a crash; every line kept
// is within its bound; and a block read, written by the writer and read
// again is the same block. Each port line read names an index in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/chunked_input.h"
#include "service/videohub/videohub_blocks.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ChunkedInput input;
  if (!ReadChunkedInput(data, size, input)) return 0;
  const std::string_view stream(reinterpret_cast<const char*>(input.stream), input.length);
  std::vector<VideohubBlock> whole;
  VideohubBlockReader reader;
  reader.Feed(stream, whole);

  std::vector<VideohubBlock> pieces;
  VideohubBlockReader chunked;
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const std::size_t n = input.chunks[i % input.chunks.size()];
    chunked.Feed(stream.substr(at, n), pieces);
    at += n;
  }
  Require(pieces == whole);

  for (const VideohubBlock& block : whole) {
    Require(block.lines.size() <= kMostVideohubBlockLines);
    (void)VideohubBlockName(block.header);
    if (block.overlong) {
      Require(block.lines.empty());
      continue;
    }
    Require(!block.header.empty() && block.header.size() <= kLongestVideohubLine);
    for (const std::string& line : block.lines) {
      Require(!line.empty() && line.size() <= kLongestVideohubLine);
      if (const auto port = ReadVideohubPortLine(line, 18)) Require(port->index >= 0 && port->index < 18);
    }
    std::vector<VideohubBlock> again;
    VideohubBlockReader back;
    back.Feed(WriteVideohubBlock(block), again);
    Require(again.size() == 1 && again[0] == block);
  }
  return 0;
}
