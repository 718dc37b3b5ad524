// The Videohub protocol's blocks as text, with no socket: a reader that
// takes a client's bytes as they come and gives whole blocks, and the
// writer of the blocks the server sends.
//
// A block is a header line ("VIDEO OUTPUT ROUTING:"), zero or more lines,
// and an empty line that ends it. Lines end with LF; a CR before the LF
// (CR LF) is taken off. Port lines are "<index> <value>", the value the rest
// of the line (a label may hold spaces).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A line longer than this, or a block of more lines, is not kept: the
// block is read to its end and marked overlong, so that it can be refused
// whole without the client's bytes growing the reader.
constexpr std::size_t kLongestVideohubLine = 256;
constexpr std::size_t kMostVideohubBlockLines = 128;

struct VideohubBlock {
  std::string header;              // its first line as it came: "VIDEO OUTPUT ROUTING:"
  std::vector<std::string> lines;  // the lines after it, without their line ends
  bool overlong = false;           // a line or the count was over its bound: `lines` is empty

  bool operator==(const VideohubBlock& other) const {
    return header == other.header && lines == other.lines && overlong == other.overlong;
  }
};

class VideohubBlockReader {
 public:
  // Takes `bytes` as they came, in any pieces; every block whose empty line
  // is among them is appended to `blocks`, in order. Empty lines between
  // blocks are passed over. Never fails: any bytes give blocks or wait.
  void Feed(std::string_view bytes, std::vector<VideohubBlock>& blocks);

 private:
  void EndLine(std::vector<VideohubBlock>& blocks);

  std::string line_;
  bool lineOverlong_ = false;
  bool inBlock_ = false;
  VideohubBlock block_;
};

// The block's name, "VIDEO OUTPUT ROUTING", for a header of capitals,
// digits and single spaces ending with a colon; empty for any other line.
std::string VideohubBlockName(const std::string& header);

struct VideohubPortLine {
  int index = 0;
  std::string value;
};

// "<index> <value>": the index in decimal digits (at most 3), below
// `count`; one space; a value of at least one character. Nothing for any
// other line.
std::optional<VideohubPortLine> ReadVideohubPortLine(std::string_view line, int count);

// A block as the server sends it: `block.header`, each line, the empty
// line; LF throughout.
std::string WriteVideohubBlock(const VideohubBlock& block);
// The block called `name` ("ACK" and "NAK" are written as their bare line
// and the empty one).
std::string WriteVideohubBlock(const std::string& name, const std::vector<std::string>& lines);
// "<index> <value>".
std::string VideohubPortLineText(int index, const std::string& value);
