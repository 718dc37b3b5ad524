// libFuzzer target: DecodeReply on arbitrary bytes must keep its invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/reply_decoder.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsDecoderKind(std::int32_t kind) {
  return kind == REPLY_NONE || kind == REPLY_CROSSPOINT || kind == REPLY_DEST_LOCK ||
         kind == REPLY_BYPASS || kind == REPLY_AUX_ATTACH;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so AddressSanitizer sees any read past it.
  std::vector<std::uint8_t> input(data, data + size);
  const auto length = static_cast<std::uint32_t>(size);

  ReplyInfo info{REPLY_NONE, {0xAA, 0xAA, 0xAA, 0xAA}};
  const std::uint32_t consumed = DecodeReply(length, input.empty() ? data : input.data(), &info);

  Require(consumed <= length);
  Require(IsDecoderKind(info.kind));
  switch (info.kind) {
    case REPLY_NONE:
      Require(info.data[0] == 0 && info.data[1] == 0 && info.data[2] == 0 && info.data[3] == 0);
      break;
    case REPLY_DEST_LOCK:
      Require(info.data[1] == 0 && info.data[2] == 0 && info.data[3] == 0);
      break;
    case REPLY_BYPASS:
    case REPLY_AUX_ATTACH:
      Require(info.data[0] <= 1 && info.data[1] <= 1 && info.data[2] == 0 && info.data[3] == 0);
      break;
    case REPLY_CROSSPOINT:
      for (std::uint8_t d : info.data) Require(d <= 18);
      break;
  }
  // A recognised report ends inside the input, just past its checksum.
  if (info.kind != REPLY_NONE) Require(consumed >= 6);

  // An unknown starting kind must be either kept or replaced by a decoder kind.
  ReplyInfo kept{0x7777, {}};
  DecodeReply(length, input.empty() ? data : input.data(), &kept);
  Require(kept.kind == 0x7777 || IsDecoderKind(kept.kind));
  return 0;
}
