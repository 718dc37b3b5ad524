/*
 * Runs the frame-building and reply-decoding commands in process on tables of words, and compares
 * exit status, stdout and stderr. The rows are CliCase values; two parameterized suites pass
 * theirs to Check along with the command to run. The commands get their words and two string
 * streams, so a row describes a run completely.
 */
#include "cli/offline_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

struct CliCase {
  // GoogleTest takes it as part of the test's name, so it must be unique within its table and made
  // of letters, digits and underscores.
  const char* name;
  std::vector<std::string> words;
  int status;
  const char* out;           // exact stdout
  // Must not be null: Check reads its first character to tell whether stderr has to stay empty.
  const char* errContains;   // part of the one stderr line, or "" for none
};

// Test output names the case, not its bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

void Check(int (*run)(const std::vector<std::string>&, std::ostream&, std::ostream&), const CliCase& c) {
  std::ostringstream out, err;
  EXPECT_EQ(run(c.words, out, err), c.status);
  EXPECT_EQ(out.str(), c.out);
  if (*c.errContains == '\0') {
    EXPECT_EQ(err.str(), "");
  } else {
    const std::string text = err.str();
    EXPECT_NE(text.find(c.errContains), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

// TEST_P runs with the tables instantiated for its fixture, so a fixture for each command keeps
// the two tables apart.
class FrameCommandTest : public testing::TestWithParam<CliCase> {};
TEST_P(FrameCommandTest, Prints) { Check(RunFrameCommand, GetParam()); }

// In SetCrosspoint the bytes from 87 to the last 00 add up to 0x119, and E7 brings the low byte to
// zero. Take puts its second word, 7, in the entry for destination 01 and its first, 3, in the one
// for 02. Source 255 is still framed, though 256 is turned down.
INSTANTIATE_TEST_SUITE_P(
    Words, FrameCommandTest,
    testing::Values(
        CliCase{"SetCrosspoint", {"set-crosspoint", "1", "5"}, 0, "02 87 01 85 06 00 01 05 00 E7\n", ""},
        CliCase{"HexArguments", {"set-crosspoint", "0x01", "0X12"}, 0, "02 87 01 85 06 00 01 12 00 DA\n", ""},
        CliCase{"GetCrosspointCode", {"get-crosspoint", "0x40"}, 0, "02 85 02 83 06 00 40 B0\n", ""},
        CliCase{"Take", {"take", "3", "7"}, 0, "02 8C 01 8A 06 00 01 07 00 06 00 02 03 00 D0\n", ""},
        CliCase{"TakeAll", {"take-all", "1", "2", "3", "4"}, 0,
                "02 96 01 94 06 00 01 01 00 06 00 02 02 00 06 00 40 03 00 06 00 80 04 00 F0\n", ""},
        CliCase{"TxStart", {"tx-start"}, 0, "02 84 01 82 02 01 F6\n", ""},
        CliCase{"BypassOn", {"set-bypass", "on"}, 0, "02 83 01 81 80 7B\n", ""},
        CliCase{"LockRelease", {"set-dest-lock", "3", "release"}, 0, "02 84 01 82 83 03 73\n", ""},
        CliCase{"Channel255", {"set-crosspoint", "1", "255"}, 0, "02 87 01 85 06 00 01 FF 00 ED\n", ""},
        CliCase{"Unknown", {"get-everything"}, 2, "", "'get-everything'"},
        CliCase{"Missing", {"set-crosspoint", "1"}, 2, "", "SOURCE"},
        CliCase{"Extra", {"tx-start", "9"}, 2, "", "'9'"},
        CliCase{"Above255", {"set-crosspoint", "1", "256"}, 2, "", "'256'"},
        CliCase{"Negative", {"get-crosspoint", "-1"}, 2, "", "'-1'"},
        CliCase{"NotANumber", {"get-crosspoint", "one"}, 2, "", "'one'"},
        CliCase{"BadKeyword", {"set-bypass", "yes"}, 2, "", "'yes'"},
        CliCase{"Nothing", {}, 2, "", "REQUEST"}),
    [](const auto& info) { return std::string(info.param.name); });

class DecodeCommandTest : public testing::TestWithParam<CliCase> {};
TEST_P(DecodeCommandTest, Prints) { Check(RunDecodeCommand, GetParam()); }

// The data field has four places, filled up with zeros for the bypass reply. AllFour picks the
// source byte out of each five-byte entry, and its 25 consumed bytes are (0x96 & 0x7F) + 3. A lone
// 04 is no error: status 0, one byte consumed.
INSTANTIATE_TEST_SUITE_P(
    Words, DecodeCommandTest,
    testing::Values(
        CliCase{"BypassSeparateWords", {"02", "85", "03", "83", "51", "01", "00", "A3"}, 0,
                "kind=REPLY_BYPASS data=01 00 00 00 consumed=8\n", ""},
        CliCase{"BypassOneWord", {"02 85 03 83 51 01 00 a3"}, 0, "kind=REPLY_BYPASS data=01 00 00 00 consumed=8\n", ""},
        CliCase{"AllFour",
                {"02 96 03 94 06 00 01 05 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 CC"}, 0,
                "kind=REPLY_CROSSPOINT data=05 09 0C 12 consumed=25\n", ""},
        CliCase{"LoneAck", {"04"}, 0, "kind=REPLY_NONE data=00 00 00 00 consumed=1\n", ""},
        CliCase{"NotHex", {"02", "8G"}, 2, "", "'8G'"},
        CliCase{"TooLong", {"123"}, 2, "", "'123'"},
        CliCase{"Nothing", {}, 2, "", "missing"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
