/*
 * Cuts a client's bytes into lines and gathers those into blocks, and converts blocks and port
 * lines to and from text. Feed collects characters up to an LF, then EndLine lets the line open,
 * extend or close a block. The unfinished line and block stay in the reader between calls, so
 * where the bytes are split does not matter.
 */
#include "service/videohub/videohub_blocks.h"

void VideohubBlockReader::Feed(std::string_view bytes, std::vector<VideohubBlock>& blocks) {
  for (const char c : bytes) {
    if (c == '\n') {
      // The one character beyond the limit leaves room for a CR: 256 characters and CR LF still
      // pass.
      EndLine(blocks);
    } else if (line_.size() < kLongestVideohubLine + 1) {
      line_ += c;
    } else {
      lineOverlong_ = true;
    }
  }
}

void VideohubBlockReader::EndLine(std::vector<VideohubBlock>& blocks) {
  // CR LF ends a line as LF does; every CR before the LF goes, so that a
  // line read, written and read again is the same line.
  while (!line_.empty() && line_.back() == '\r') line_.pop_back();
  const bool overlong = lineOverlong_ || line_.size() > kLongestVideohubLine;
  lineOverlong_ = false;
  std::string line;
  line.swap(line_);
  // An overlong line can be empty here, when the part kept was all CRs; it must not end the block.
  if (line.empty() && !overlong) {
    if (!inBlock_) return;  // between blocks
    // The fresh block also resets `overlong`, which would otherwise mark the next one.
    blocks.push_back(std::move(block_));
    block_ = VideohubBlock{};
    inBlock_ = false;
    return;
  }
  if (!inBlock_) {
    inBlock_ = true;
    block_.header = overlong ? std::string() : std::move(line);
    block_.overlong = overlong;
    return;
  }
  // Further lines are dropped, but the block is still delivered at its empty line.
  if (block_.overlong) return;
  if (overlong || block_.lines.size() >= kMostVideohubBlockLines) {
    block_.overlong = true;
    block_.lines.clear();
    return;
  }
  block_.lines.push_back(std::move(line));
}

std::string VideohubBlockName(const std::string& header) {
  // At least two characters means the name is not empty, as front() and back() need.
  if (header.size() < 2 || header.back() != ':') return {};
  const std::string name = header.substr(0, header.size() - 1);
  if (name.front() == ' ' || name.back() == ' ' || name.find("  ") != std::string::npos) return {};
  for (const char c : name) {
    if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != ' ') return {};
  }
  return name;
}

std::optional<VideohubPortLine> ReadVideohubPortLine(std::string_view line, int count) {
  const std::size_t space = line.find(' ');
  // Three digits at most keep the index under 1000, so it cannot overflow. "12 Cam 1" gives index
  // 12 and value "Cam 1".
  if (space == std::string_view::npos || space == 0 || space > 3 || space + 1 >= line.size()) return std::nullopt;
  int index = 0;
  for (std::size_t i = 0; i < space; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    index = index * 10 + (line[i] - '0');
  }
  if (index >= count) return std::nullopt;
  return VideohubPortLine{index, std::string(line.substr(space + 1))};
}

std::string WriteVideohubBlock(const VideohubBlock& block) {
  std::string text = block.header + "\n";
  for (const std::string& line : block.lines) text += line + "\n";
  return text + "\n";
}

std::string WriteVideohubBlock(const std::string& name, const std::vector<std::string>& lines) {
  const bool answer = name == "ACK" || name == "NAK";
  return WriteVideohubBlock(VideohubBlock{answer ? name : name + ":", lines, false});
}

std::string VideohubPortLineText(int index, const std::string& value) { return std::to_string(index) + " " + value; }
