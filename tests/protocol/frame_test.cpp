/*
 * Checks the checksum on its own against a table of byte runs, then whole frames built from a type
 * and a body. The GetPgmRequest run is the worked frame without its leading 02 and its last byte,
 * so the two tests together pin which bytes the checksum covers.
 */
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include "tests/support/hex.h"

namespace {

struct ChecksumCase {
  const char* name;
  std::vector<std::uint8_t> run;
  std::uint8_t expected;
};

// Test output names the case, not its bytes.
void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.name; }

class FrameChecksumTest : public testing::TestWithParam<ChecksumCase> {};

TEST_P(FrameChecksumTest, NegatedEightBitSum) {
  const auto& c = GetParam();
  EXPECT_EQ(FrameChecksum(c.run.data(), c.run.size()), c.expected);
}

// Abc adds up to 0x126; the low byte 0x26 negated is 0xDA.
INSTANTIATE_TEST_SUITE_P(
    Runs, FrameChecksumTest,
    testing::Values(ChecksumCase{"Empty", {}, 0x00}, ChecksumCase{"Abc", {0x61, 0x62, 0x63}, 0xDA},
                    ChecksumCase{"SingleZero", {0x00}, 0x00}, ChecksumCase{"SumWrapsToZero", {0x80, 0x80}, 0x00},
                    ChecksumCase{"GetPgmRequest", Hex("85 02 83 06 00 01"), 0xEF},
                    ChecksumCase{"SetPgm5", Hex("87 01 85 06 00 01 05 00"), 0xE7},
                    ChecksumCase{"SetPgm1", Hex("87 01 85 06 00 01 01 00"), 0xEB},
                    ChecksumCase{"SetPgm18", Hex("87 01 85 06 00 01 12 00"), 0xDA},
                    ChecksumCase{"LockReport", Hex("84 03 82 52 41"), 0x64}),
    [](const auto& info) { return std::string(info.param.name); });

// A null pointer wins over the length: with 5 given, nothing may be read.
TEST(FrameChecksum, AbsentRunIsZero) {
  EXPECT_EQ(FrameChecksum(nullptr, 0), 0x00);
  EXPECT_EQ(FrameChecksum(nullptr, 5), 0x00);
}

TEST(BuildFrame, GetPgmWorkedFrame) {
  EXPECT_EQ(BuildFrame(TYPE_GET, Hex("06 00 01")), Hex("02 85 02 83 06 00 01 EF"));
}

// Both counts carry 0x80: the inner is 0x80 + 20, the outer takes in two bytes more, 0x80 + 22.
TEST(BuildFrame, TwentyByteBodyHasCounts96And94) {
  const auto frame = BuildFrame(TYPE_SET, std::vector<std::uint8_t>(20, 0x00));
  ASSERT_EQ(frame.size(), 25u);
  EXPECT_EQ(frame[1], 0x96);
  EXPECT_EQ(frame[3], 0x94);
}

TEST(BuildFrame, LongestBodyGivesOuterCount0xFF) {
  const auto frame = BuildFrame(TYPE_REPLY, std::vector<std::uint8_t>(MAX_BODY_LENGTH, 0x11));
  ASSERT_EQ(frame.size(), 130u);
  EXPECT_EQ(frame[1], 0xFF);
  EXPECT_EQ(frame[3], 0xFD);
}

// At 126 bytes the outer count would be 0x80 + 128 = 0x100, too big for its byte; an empty frame
// tells the refusal.
TEST(BuildFrame, BodyOutsideOneTo125IsRefused) {
  EXPECT_TRUE(BuildFrame(TYPE_SET, {}).empty());
  EXPECT_TRUE(BuildFrame(TYPE_SET, std::vector<std::uint8_t>(MAX_BODY_LENGTH + 1, 0)).empty());
}


}  // namespace
