// The input of the fuzz targets that check a stream decoder however its
// bytes are chunked: the first byte gives how many chunk sizes follow (1 to
// 8), each next byte a size (1 to 32); the rest is the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ChunkedInput {
  std::vector<std::size_t> chunks;
  const std::uint8_t* stream = nullptr;
  std::size_t length = 0;
};

// False when the input is too short to hold its chunk sizes.
inline bool ReadChunkedInput(const std::uint8_t* data, std::size_t size, ChunkedInput& out) {
  if (size < 1) return false;
  const std::size_t chunkCount = 1 + data[0] % 8;
  if (size < 1 + chunkCount) return false;
  for (std::size_t i = 0; i < chunkCount; ++i) out.chunks.push_back(1 + data[1 + i] % 32);
  out.stream = data + 1 + chunkCount;
  out.length = size - 1 - chunkCount;
  return true;
}
