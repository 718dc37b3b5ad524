// A labels block's lines read as one Label command's edits: which port
// each names, the name kept whole with its spaces, and any line that
// cannot be read refusing the whole block.
#include "service/videohub/videohub_requests.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// What is expected of one edit. The edit's dest is not here, as it is the same for a whole block
// and is checked against the row's outputs.
struct Edit {
  int index;
  std::string name;
};

struct LabelCase {
  const char* name;
  // Which block the lines came from: true for output labels, with indexes 0 to 3, false for input
  // labels, with 0 to 17.
  bool outputs;
  std::vector<std::string> lines;
  bool read;                // false: the block is refused
  std::vector<Edit> edits;  // when read, in the lines' order
};

// Only the first space separates index and name, so "0  PGM" gives the name " PGM", with its
// space. Two lines for one port are both kept, in order: the rows with index 5 give "B" and then
// "C". One bad line refuses the block, the good lines before it included.
const LabelCase kLabelCases[] = {
    {"input 0 is source 1", false, {"0 Cam 1"}, true, {{0, "Cam 1"}}},
    {"input 17 is source 18", false, {"17 Graphics"}, true, {{17, "Graphics"}}},
    {"output 3 is Aux2", true, {"3 Stage"}, true, {{3, "Stage"}}},
    {"a name keeps its spaces", false, {"4 Cam 5  left "}, true, {{4, "Cam 5  left "}}},
    {"a name that starts with a space", true, {"0  PGM"}, true, {{0, " PGM"}}},
    {"lines in their order", false, {"5 B", "2 A", "5 C"}, true, {{5, "B"}, {2, "A"}, {5, "C"}}},
    {"an input past 17", false, {"18 X"}, false, {}},
    {"an output past 3", true, {"4 X"}, false, {}},
    {"an input index where an output's is asked", true, {"17 X"}, false, {}},
    {"no name after the space", false, {"2 "}, false, {}},
    {"no space", false, {"2"}, false, {}},
    {"an index that is no number", false, {"two X"}, false, {}},
    {"a negative index", false, {"-1 X"}, false, {}},
    {"a good line then a bad one", false, {"0 Cam 1", "x Cam 2"}, false, {}},
};

class ReadsLabelLines : public ::testing::TestWithParam<LabelCase> {};

// The reader gives either an edit for each line or nothing at all, so a caller never applies half
// a block.
TEST_P(ReadsLabelLines, AsOneCommandOrNotAtAll) {
  const LabelCase& c = GetParam();
  const auto edits = ReadVideohubLabelLines(c.lines, c.outputs);
  ASSERT_EQ(edits.has_value(), c.read);
  if (!c.read) return;
  // ASSERT, since the loop indexes edits by the expected count and would run past the end of a
  // shorter list.
  ASSERT_EQ(edits->size(), c.edits.size());
  for (std::size_t i = 0; i < c.edits.size(); ++i) {
    // Every edit must carry the block's own kind: the same index 3 means source 4 in an input
    // block and Aux2 in an output block.
    EXPECT_EQ((*edits)[i].dest, c.outputs) << i;
    EXPECT_EQ((*edits)[i].index, c.edits[i].index) << i;
    EXPECT_EQ((*edits)[i].name, c.edits[i].name) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadsLabelLines, ::testing::ValuesIn(kLabelCases),
                         [](const auto& info) {
                           // Row names hold spaces, which a test name may not, so each character
                           // that is no letter or digit becomes an underscore: "no space" gives
                           // no_space.
                           std::string name;
                           for (const char ch : std::string(info.param.name)) name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

}  // namespace
