// The Videohub block reader and writer: line ends, headers, port lines,
// labels with spaces, bounds, and blocks split anywhere.
#include "service/videohub/videohub_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Bytes as they come from a connection, and the blocks they must give, in order. The values in
// each block are its header, its lines and its overlong mark.
struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<VideohubBlock> blocks;
};

// One character over the limit, the shortest line that must be refused. The last row of the table
// has a line of exactly the limit, which is kept.
const std::string kLong(kLongestVideohubLine + 1, 'x');

// An empty line ends a block, and until it comes nothing is given out. Extra empty lines between
// blocks make no blocks of their own. Blanks in a line are kept, at its end too. An overlong line
// costs the block all its lines, "0 A" after it included, but keeps the header; an overlong header
// leaves that empty as well. The reader then goes on, so the PING after it is read as usual.
const ReadCase kReadCases[] = {
    {"LF", "VIDEO OUTPUT ROUTING:\n3 7\n\n", {{"VIDEO OUTPUT ROUTING:", {"3 7"}, false}}},
    {"CR LF", "VIDEO OUTPUT ROUTING:\r\n3 7\r\n\r\n", {{"VIDEO OUTPUT ROUTING:", {"3 7"}, false}}},
    {"a bare header", "PING:\n\n", {{"PING:", {}, false}}},
    {"two blocks, blank lines between", "\n\nPING:\n\n\nOUTPUT LABELS:\n\n",
     {{"PING:", {}, false}, {"OUTPUT LABELS:", {}, false}}},
    {"a label with spaces kept whole", "INPUT LABELS:\n4 Cam 5  left \n\n",
     {{"INPUT LABELS:", {"4 Cam 5  left "}, false}}},
    {"no empty line yet: nothing", "VIDEO OUTPUT ROUTING:\n3 7\n", {}},
    {"a lone CR ends no line", "PING:\r\r", {}},
    {"an overlong line refuses its block", "INPUT LABELS:\n" + kLong + "\n0 A\n\n", {{"INPUT LABELS:", {}, true}}},
    {"an overlong header", kLong + "\n0 A\n\nPING:\n\n", {{"", {}, true}, {"PING:", {}, false}}},
    {"a line of the longest length kept", "A:\n" + std::string(kLongestVideohubLine, 'y') + "\n\n",
     {{"A:", {std::string(kLongestVideohubLine, 'y')}, false}}},
};

class ReadsBlocks : public ::testing::TestWithParam<ReadCase> {};

// The same bytes are fed at once and then one at a time to a second reader. Both must give the
// same blocks, so the reader has to carry a half line, a CR still waiting for its LF and a half
// block from one Feed to the next.
TEST_P(ReadsBlocks, WholeAndByteByByte) {
  const ReadCase& c = GetParam();
  VideohubBlockReader whole;
  std::vector<VideohubBlock> blocks;
  whole.Feed(c.bytes, blocks);
  EXPECT_EQ(blocks, c.blocks);
  VideohubBlockReader pieces;
  std::vector<VideohubBlock> again;
  // Feed adds to the list it is given, so the blocks gather in again over all the calls.
  for (const char byte : c.bytes) pieces.Feed(std::string(1, byte), again);
  EXPECT_EQ(again, c.blocks);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadsBlocks, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so each
                           // other character becomes an underscore: "CR LF" gives CR_LF. Two rows
                           // that differ only in such characters would clash.
                           std::string name;
                           for (const char ch : std::string(info.param.name)) name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

TEST(VideohubBlockReader, ABlockOfTooManyLinesIsMarkedOverlong) {
  std::string bytes = "VIDEO OUTPUT ROUTING:\n";
  // The <= is meant: it writes one line more than the most a block may have.
  for (std::size_t i = 0; i <= kMostVideohubBlockLines; ++i) bytes += "0 1\n";
  VideohubBlockReader reader;
  std::vector<VideohubBlock> blocks;
  // The bytes already end their last line, so the "\n" put in front of PING is the empty line that
  // ends the long block.
  reader.Feed(bytes + "\nPING:\n\n", blocks);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(blocks[0].overlong);
  // The lines read before the limit was passed are dropped too, so a caller never gets part of
  // such a block.
  EXPECT_TRUE(blocks[0].lines.empty());
  EXPECT_EQ(blocks[1].header, "PING:");
}

// A header line and the block name taken from it; an empty name means the line is no block header.
struct NameCase {
  const char* header;
  const char* name;
};

const NameCase kNameCases[] = {
    {"VIDEO OUTPUT ROUTING:", "VIDEO OUTPUT ROUTING"},
    {"PING:", "PING"},
    {"END PRELUDE:", "END PRELUDE"},
    {"VIDEO OUTPUT ROUTING", ""},    // no colon
    {"video output routing:", ""},   // not capitals
    {"VIDEO  OUTPUT:", ""},          // two spaces
    {" PING:", ""},
    {"PING :", ""},
    {":", ""},
    {"ACK", ""},
    {"0 5", ""},
};

// A name is words of capitals with one space between them, right up to a closing colon, which is
// taken off. "ACK" has no colon and so gives no name.
TEST(VideohubBlockName, TakesCapitalsEndingWithAColon) {
  for (const NameCase& c : kNameCases) EXPECT_EQ(VideohubBlockName(c.header), c.name) << c.header;
}

// A port line, the number of ports it is read against, and the result. When read is false, index
// and value are fillers.
struct PortCase {
  const char* line;
  // Valid indexes run from 0 to count - 1: with 18 ports, "17 x" is read and "18 x" is not.
  int count;
  bool read;
  int index;
  const char* value;
};

// The first space ends the index and the rest is the value, with any further spaces in it. Up to
// three digits are taken, leading zeros included, so "007" is 7. The "1000 2" row has a count of
// 2000 so that only the number of digits, and not the range, can refuse it.
const PortCase kPortCases[] = {
    {"3 7", 4, true, 3, "7"},
    {"0 Cam 5 left", 18, true, 0, "Cam 5 left"},
    {"17 x", 18, true, 17, "x"},
    {"007 x", 18, true, 7, "x"},
    {"18 x", 18, false, 0, ""},   // out of range
    {"4 1", 4, false, 0, ""},
    {"-1 1", 4, false, 0, ""},
    {"1", 4, false, 0, ""},      // no value
    {"1 ", 4, false, 0, ""},
    {" 1 2", 4, false, 0, ""},
    {"a 2", 4, false, 0, ""},
    {"1000 2", 2000, false, 0, ""},  // more than three digits
    {"", 4, false, 0, ""},
};

TEST(VideohubPortLine, ReadsIndexAndTheRestOfTheLine) {
  for (const PortCase& c : kPortCases) {
    const auto port = ReadVideohubPortLine(c.line, c.count);
    ASSERT_EQ(port.has_value(), c.read) << c.line;
    // Nothing more to compare for a refused line, and port must not be dereferenced when empty.
    if (!port) continue;
    EXPECT_EQ(port->index, c.index) << c.line;
    EXPECT_EQ(port->value, c.value) << c.line;
  }
}

// The writer is given names without a colon and adds it itself, except for ACK and NAK, which are
// sent bare. Even a block without lines gets its closing empty line.
TEST(VideohubBlockWriter, WritesLfLinesAndTheEmptyLine) {
  EXPECT_EQ(WriteVideohubBlock("VIDEO OUTPUT ROUTING", {"0 4", "1 7"}), "VIDEO OUTPUT ROUTING:\n0 4\n1 7\n\n");
  EXPECT_EQ(WriteVideohubBlock("ACK", {}), "ACK\n\n");
  EXPECT_EQ(WriteVideohubBlock("NAK", {}), "NAK\n\n");
  EXPECT_EQ(WriteVideohubBlock("END PRELUDE", {}), "END PRELUDE:\n\n");
  EXPECT_EQ(VideohubPortLineText(2, "Aux 1"), "2 Aux 1");
}

}  // namespace
