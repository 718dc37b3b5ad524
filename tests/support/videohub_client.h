// Test helper: a Videohub client of m2100d, written from the protocol's
// rules: blocks of a header line, lines and an empty line, LF or CR LF.
// It connects from a chosen loopback address (127.0.0.2 is another client
// to the server); each wait is bounded by 30 s (text_client.h's lines).
#pragma once

#include <string>
#include <vector>

#include "tests/support/text_client.h"

struct HubBlock {
  std::string header;  // "VIDEO OUTPUT ROUTING:", "ACK", "NAK"; "<closed>" when the server closed
  std::vector<std::string> lines;
};

class VideohubClient {
 public:
  explicit VideohubClient(int port, const char* from = "127.0.0.1") : lines_(port, from) {}

  bool Connected() const { return lines_.Connected(); }
  void Send(const std::string& text) { lines_.Send(text); }
  void EndInput() { lines_.EndInput(); }
  bool ClosedWithoutAByte() { return lines_.ClosedWithoutAByte(); }

  HubBlock ReadBlock() {
    HubBlock block;
    block.header = lines_.ReadLine();
    if (block.header == "<closed>") return block;
    for (std::string line = lines_.ReadLine(); !line.empty() && line != "<closed>"; line = lines_.ReadLine()) {
      block.lines.push_back(line);
    }
    return block;
  }

  // Blocks up to the next ACK or NAK, whose header it returns; the status
  // blocks read on the way are kept for Await.
  std::string Answer() {
    for (;;) {
      HubBlock block = ReadBlock();
      if (block.header == "ACK" || block.header == "NAK" || block.header == "<closed>") return block.header;
      seen_.push_back(std::move(block));
    }
  }

  // Reads the blocks that come now (not those kept) until one with
  // `header`, which it returns; those before it are kept for Await. A
  // block with "<closed>" when none came within 30 s of quiet.
  HubBlock After(const std::string& header) {
    for (;;) {
      HubBlock block = ReadBlock();
      if (block.header == header || block.header == "<closed>") return block;
      seen_.push_back(std::move(block));
    }
  }

  // Reads blocks (those kept first) until one with `header` holds `line`;
  // false when none came within 30 s of quiet. The blocks before it are
  // gone.
  bool Await(const std::string& header, const std::string& line) {
    for (;;) {
      HubBlock block;
      if (!seen_.empty()) {
        block = seen_.front();
        seen_.erase(seen_.begin());
      } else {
        block = ReadBlock();
      }
      if (block.header == "<closed>") return false;
      if (block.header != header) continue;
      for (const std::string& l : block.lines) {
        if (l == line) return true;
      }
    }
  }

  // Reads the dump up to END PRELUDE: its blocks.
  std::vector<HubBlock> Dump() {
    std::vector<HubBlock> blocks;
    for (;;) {
      HubBlock block = ReadBlock();
      if (block.header == "<closed>") return blocks;
      blocks.push_back(block);
      if (block.header == "END PRELUDE:") return blocks;
    }
  }

 private:
  TextClient lines_;
  std::vector<HubBlock> seen_;
};
