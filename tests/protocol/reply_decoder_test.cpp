/*
 * Checks DecodeReply on byte runs: whole frames, frames behind junk, cut ones and damaged ones. A
 * table feeds one parameterised test that compares the kind, the four data bytes and the count of
 * bytes consumed; separate tests cover the largest report, null arguments and the length limit.
 * The consumed count tells a caller how far to move on, for instance past a decoded frame, or by
 * one byte to drop a bad start.
 */
#include "protocol/reply_decoder.h"

#include <gtest/gtest.h>

#include "protocol/frame.h"
#include "tests/support/hex.h"

namespace {

// A kind value no decoder outcome produces, to see where `kind` is left alone.
constexpr std::int32_t kUntouched = 0x55;

struct DecodeCase {
  const char* name;
  std::vector<std::uint8_t> input;
  std::int32_t kind;  // expected afterwards (kUntouched: left as it was)
  std::vector<std::uint8_t> data;
  // Leading junk counts: two FF bytes ahead of an 8-byte bypass report give 10, while the same two
  // behind it leave 8.
  std::uint32_t consumed;
};

// Test output names the case, not its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeReplyTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeReplyTest, KindDataAndCount) {
  const auto& c = GetParam();
  // Filled with EE so that data left uncleared shows up: no case expects EE, and even those that
  // leave the kind alone expect zeros.
  ReplyInfo info{kUntouched, {0xEE, 0xEE, 0xEE, 0xEE}};
  const auto consumed = DecodeReply(static_cast<std::uint32_t>(c.input.size()), c.input.data(), &info);
  EXPECT_EQ(info.kind, c.kind);
  EXPECT_EQ(std::vector<std::uint8_t>(info.data, info.data + 4), c.data);
  EXPECT_EQ(consumed, c.consumed);
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::uint8_t> kZero = {0, 0, 0, 0};
// In hex, a count byte is 80 plus a length: 85 covers the five bytes from 03 to 00, 83 the three
// from 51 on. The checksum brings the bytes after the leading 02 to zero modulo 100:
// 85+03+83+51+01+00 = 15D, and A3 more makes 200.
const auto kBypassOn = Hex("02 85 03 83 51 01 00 A3");
// Each five-byte entry is 06 00, destination, channel, 00. Destinations 01, 02, 40 and 80 fill
// data[0] to data[3] in that order.
const auto kAllFour = Hex("02 96 03 94 06 00 01 05 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 CC");

// A crosspoint report built around the given entries, with a correct checksum.
std::vector<std::uint8_t> CrosspointReport(const std::vector<std::uint8_t>& entries) {
  // This 06 replaces the first byte of the entries, which the insert skips. Entries must begin
  // with 06 to come through unchanged, and must not be empty, as begin() + 1 needs a byte to step
  // over.
  std::vector<std::uint8_t> body = {0x06};
  body.insert(body.end(), entries.begin() + 1, entries.end());
  return BuildFrame(TYPE_REPLY, body);
}

std::vector<std::uint8_t> LargestReport() {
  std::vector<std::uint8_t> entries;
  // More entries would not fit the count bytes: 25 make 125 bytes, so the inner count is 80+7D =
  // FD in hex and the outer, two higher, FF.
  for (int g = 0; g < 25; ++g) {
    const std::uint8_t dest[] = {0x01, 0x02, 0x40, 0x80};
    entries = entries + std::vector<std::uint8_t>{0x06, 0x00, dest[g % 4], static_cast<std::uint8_t>(g % 18 + 1), 0x00};
  }
  return CrosspointReport(entries);
}

// A damaged bypass report sets REPLY_NONE, whereas a damaged crosspoint report leaves the kind as
// it was. Within a crosspoint report, destinations 03 and 04 fill the same places as 40 and 80,
// while 00 and 05 are passed over. Channel 13 hex (19) is ignored, but channel 0 is stored. Bytes
// too few for an entry are consumed without being decoded.
INSTANTIATE_TEST_SUITE_P(
    Reports, DecodeReplyTest,
    testing::Values(
        DecodeCase{"BypassOn", kBypassOn, REPLY_BYPASS, {1, 0, 0, 0}, 8},
        DecodeCase{"BypassBehindJunk", Hex("FF FF") + kBypassOn, REPLY_BYPASS, {1, 0, 0, 0}, 10},
        DecodeCase{"BypassFollowedByJunk", kBypassOn + Hex("FF FF"), REPLY_BYPASS, {1, 0, 0, 0}, 8},
        DecodeCase{"BypassSecondStateByte", Hex("02 85 03 83 51 00 01 A3"), REPLY_BYPASS, {0, 1, 0, 0}, 8},
        DecodeCase{"BypassStateTwo", Hex("02 85 03 83 51 02 00 A2"), REPLY_NONE, kZero, 1},
        DecodeCase{"BypassBadChecksum", Hex("02 85 03 83 51 01 00 A2"), REPLY_NONE, kZero, 1},
        DecodeCase{"BypassCutShort", Hex("02 85 03 83 51 01 00"), REPLY_NONE, kZero, 1},
        DecodeCase{"BypassWrongType", Hex("02 85 02 83 51 01 00 A4"), REPLY_NONE, kZero, 1},
        DecodeCase{"AllLocked", Hex("02 84 03 82 52 C3 E2"), REPLY_DEST_LOCK, {0xC3, 0, 0, 0}, 7},
        DecodeCase{"LockFollowedByTwo", Hex("02 84 03 82 52 C3 E2 00 00"), REPLY_DEST_LOCK, {0xC3, 0, 0, 0}, 7},
        DecodeCase{"LockMaskFF", Hex("02 84 03 82 52 FF A6"), REPLY_DEST_LOCK, {0xFF, 0, 0, 0}, 7},
        DecodeCase{"AuxAttach", Hex("02 85 03 83 53 01 00 A1"), REPLY_AUX_ATTACH, {1, 0, 0, 0}, 8},
        DecodeCase{"PgmSource7", Hex("02 87 03 85 06 00 01 07 00 E3"), REPLY_CROSSPOINT, {7, 0, 0, 0}, 10},
        DecodeCase{"PgmSource7BadChecksum", Hex("02 87 03 85 06 00 01 07 00 E2"), kUntouched, kZero, 1},
        DecodeCase{"AllFour", kAllFour, REPLY_CROSSPOINT, {5, 9, 12, 18}, 25},
        DecodeCase{"AllFourCutAtTen", std::vector<std::uint8_t>(kAllFour.begin(), kAllFour.begin() + 10),
                   kUntouched, kZero, 0},
        DecodeCase{"IndexFormAndUnknownDestinations",
                   Hex("02 96 03 94 06 00 03 05 00 06 00 04 09 00 06 00 00 0C 00 06 00 05 12 00 83"),
                   REPLY_CROSSPOINT, {0, 0, 5, 9}, 25},
        DecodeCase{"LaterEntryOverwritesButNotWithBadSource",
                   CrosspointReport(Hex("06 00 01 05 00 06 00 01 13 00 06 00 02 09 00")), REPLY_CROSSPOINT,
                   {5, 9, 0, 0}, 20},
        DecodeCase{"LaterEntryOverwritesWithZero",
                   CrosspointReport(Hex("06 00 01 05 00 06 00 01 00 00 06 00 02 09 00")), REPLY_CROSSPOINT,
                   {0, 9, 0, 0}, 20},
        DecodeCase{"NoEntries", Hex("02 83 03 81 06 F3"), REPLY_CROSSPOINT, kZero, 6},
        DecodeCase{"HeadOfEntryOnly", Hex("02 85 03 83 06 00 00 EF"), REPLY_CROSSPOINT, kZero, 8},
        DecodeCase{"LeftOverBytes", Hex("02 89 03 87 06 00 01 07 00 06 00 D9"), REPLY_CROSSPOINT, {7, 0, 0, 0}, 12},
        DecodeCase{"OuterCount7C", Hex("02 7C 03 7A 06 00 00 00"), kUntouched, kZero, 0},
        DecodeCase{"OuterCount7D", Hex("02 7D 03 7B 06 00 00 00"), kUntouched, kZero, 1},
        DecodeCase{"OuterCount82", Hex("02 82 03 80 06 00 00 00"), kUntouched, kZero, 1},
        DecodeCase{"SevenFF", Hex("FF FF FF FF FF FF FF"), kUntouched, kZero, 7},
        DecodeCase{"FewerThanFiveFromStx", Hex("FF FF FF 02 85 03"), kUntouched, kZero, 3},
        DecodeCase{"LoneStx", Hex("02"), kUntouched, kZero, 0},
        DecodeCase{"LoneAck", Hex("04"), kUntouched, kZero, 1},
        DecodeCase{"StrayStxAheadOfReport", Hex("02 02 84 03 82 52 C3 E2"), REPLY_NONE, kZero, 1},
        DecodeCase{"AckFollowedByReport", Hex("04") + Hex("02 84 03 82 52 C3 E2"), REPLY_DEST_LOCK,
                   {0xC3, 0, 0, 0}, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeReply, LargestReportTakesTheLastEntryOfEachDestination) {
  const auto report = LargestReport();
  ReplyInfo info{REPLY_NONE, {}};
  ASSERT_EQ(DecodeReply(static_cast<std::uint32_t>(report.size()), report.data(), &info), 130u);
  // Entries g = 0..24 put channel g%18+1 on destination g%4; the last of each:
  // g=24 PGM 7, g=21 PST 4, g=22 Aux1 5, g=23 Aux2 6.
  EXPECT_EQ(std::vector<std::uint8_t>(info.data, info.data + 4), (std::vector<std::uint8_t>{7, 4, 5, 6}));
}

TEST(DecodeReply, AbsentArgumentsWriteNothing) {
  const auto bytes = Hex("02 84 03 82 52 C3 E2");
  ReplyInfo info{kUntouched, {9, 9, 9, 9}};
  // Without input the info is not even cleared, so data[0] keeps its 9.
  EXPECT_EQ(DecodeReply(7, nullptr, &info), 0u);
  EXPECT_EQ(info.kind, kUntouched);
  EXPECT_EQ(info.data[0], 9);
  EXPECT_EQ(DecodeReply(7, bytes.data(), nullptr), 0u);
}

TEST(DecodeReply, ReadsNoByteBeyondTheGivenLength) {
  // The lock report's checksum lies just past the length given: not a report.
  const auto bytes = Hex("02 84 03 82 52 C3 E2");
  ReplyInfo info{kUntouched, {}};
  // Reading the seventh byte would complete the lock report and return 7; with six, one byte is
  // given up.
  EXPECT_EQ(DecodeReply(6, bytes.data(), &info), 1u);
  EXPECT_EQ(info.kind, REPLY_NONE);
}

}  // namespace
