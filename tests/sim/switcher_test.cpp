// The simulated switcher: answers and state, request by request.
#include "sim/switcher.h"

#include <gtest/gtest.h>

#include "protocol/requests.h"
#include "sim/faults.h"
#include "sim/frame_assembler.h"
#include "tests/support/hex.h"

namespace {

// Drives the simulated switcher with request frames and compares its answers byte for byte, then
// tests the frame assembler and the fault words on their own. A script is a list of requests and
// answers played in order on one `Switcher`, so a later step sees what earlier ones changed. Other
// tests pass a `Sets` mode to `Answer` and read `State()` to tell an acknowledged change from an
// applied one.
const Bytes kAck = {ACK_BYTE};
const Bytes kNak = {NAK_BYTE};

struct Step {
  Bytes request;
  Bytes answer;
};

struct ScriptCase {
  const char* name;
  std::vector<Step> steps;
};

// Test output names the case, not its bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class SwitcherScriptTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(SwitcherScriptTest, AnswersInTurn) {
  // One switcher serves the whole script and a new one each case, so a script may rely on the
  // start state but not on another script.
  Switcher sw;
  int i = 0;
  for (const auto& step : GetParam().steps) {
    // EXPECT lets the later steps run after a mismatch; as they share the state, the first failing
    // step is the one to look at.
    EXPECT_EQ(sw.Answer(step.request), step.answer) << "step " << i;
    ++i;
  }
}

// In these frames the second byte is 0x80 plus the count of bytes between it and the checksum, and
// everything after the leading 02 adds up to 0 modulo 256. For the bypass reply, 85+03+83+51+00+00
// is 15C hex, and A4 brings it to 200. The bad checksum case ends in E6 where E7 would fit.
// Destination 3 and `DEST_AUX1` (40 hex) reach the same crosspoint, and the reply repeats
// whichever was asked. The lock byte C3 is 01+02+40+80, the four destination codes of the first
// reply.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SwitcherScriptTest,
    testing::Values(
        ScriptCase{"StartState",
                   {{REQ_GET_CROSSPOINT(DEST_ALL).frame,
                     Hex("02 96 03 94 06 00 01 01 00 06 00 02 02 00 06 00 40 03 00 06 00 80 04 00 EE")},
                    {REQ_GET_BYPASS().frame, Hex("02 85 03 83 51 00 00 A4")},
                    {REQ_GET_DEST_LOCKS().frame, Hex("02 84 03 82 52 00 A5")},
                    {REQ_GET_AUX_ATTACH().frame, Hex("02 85 03 83 53 00 00 A2")}}},
        ScriptCase{"SetThenGetEchoesTheAskedForm",
                   {{REQ_SET_CROSSPOINT(3, 12).frame, kAck},
                    {REQ_GET_CROSSPOINT(0x03).frame, Hex("02 87 03 85 06 00 03 0C 00 DC")},
                    {REQ_GET_CROSSPOINT(DEST_AUX1).frame, Hex("02 87 03 85 06 00 40 0C 00 9F")}}},
        ScriptCase{"SourceOutsideOneTo18IsRefused",
                   {{REQ_SET_CROSSPOINT(1, 0).frame, kNak},
                    {REQ_SET_CROSSPOINT(1, 19).frame, kNak},
                    {REQ_SET_CROSSPOINT(1, 18).frame, kAck},
                    {REQ_GET_CROSSPOINT(1).frame, Hex("02 87 03 85 06 00 01 12 00 D8")}}},
        ScriptCase{"TakeExchangesAsTheBytesSay",
                   {{REQ_TAKE(3, 7).frame, kAck},
                    {REQ_GET_CROSSPOINT(1).frame, Hex("02 87 03 85 06 00 01 07 00 E3")},
                    {REQ_GET_CROSSPOINT(2).frame, Hex("02 87 03 85 06 00 02 03 00 E6")}}},
        ScriptCase{"LockedDestinationRefusesSetsUntilReleased",
                   {{REQ_SET_DEST_LOCK(1, true).frame, kAck},
                    {REQ_GET_DEST_LOCKS().frame, Hex("02 84 03 82 52 01 A4")},
                    {REQ_SET_CROSSPOINT(1, 9).frame, kNak},
                    {REQ_TAKE_ALL(9, 9, 9, 9).frame, kNak},
                    {REQ_SET_DEST_LOCK(1, false).frame, kAck},
                    {REQ_SET_CROSSPOINT(1, 9).frame, kAck}}},
        ScriptCase{"AllLocksAndCancel",
                   {{REQ_SET_ALL_LOCKS().frame, kAck},
                    {REQ_GET_DEST_LOCKS().frame, Hex("02 84 03 82 52 C3 E2")},
                    {REQ_CANCEL_ALL_LOCKS().frame, kAck},
                    {REQ_GET_DEST_LOCKS().frame, Hex("02 84 03 82 52 00 A5")}}},
        ScriptCase{"Bypass",
                   {{REQ_SET_BYPASS(true).frame, kAck},
                    {REQ_GET_BYPASS().frame, Hex("02 85 03 83 51 01 00 A3")},
                    {REQ_SET_BYPASS(false).frame, kAck}}},
        ScriptCase{"TxStartAccepted", {{REQ_TX_START().frame, kAck}}},
        ScriptCase{"BadChecksumAndUnknownCommandAreRefused",
                   {{Hex("02 87 01 85 06 00 01 05 00 E6"), kNak},
                    {BuildFrame(TYPE_SET, {0x77}), kNak},
                    {BuildFrame(TYPE_GET, {0x77}), kNak},
                    {BuildFrame(TYPE_REPLY, {0x51}), kNak},
                    {REQ_GET_CROSSPOINT(0x05).frame, kNak}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Switcher, RefuseSetsLeavesStateAlone) {
  Switcher sw;
  EXPECT_EQ(sw.Answer(REQ_SET_CROSSPOINT(1, 9).frame, Switcher::Sets::Refuse), kNak);
  EXPECT_EQ(sw.State().source[0], 1);
  // Eight bytes is the length of a full bypass reply, where a refusal has one: this mode turns
  // down sets but still answers gets.
  EXPECT_EQ(sw.Answer(REQ_GET_BYPASS().frame, Switcher::Sets::Refuse).size(), 8u);
}

TEST(FrameAssembler, SkipsJunkAndCutsFramesAcrossPushes) {
  FrameAssembler a;
  // Two junk bytes, then the first three bytes of an eight-byte frame; the second push brings the
  // other five and a complete second frame.
  const Bytes part1 = Hex("FF 00 02 85 02");
  const Bytes part2 = Hex("83 06 00 01 EF 02 83 02 81 51 A9");
  EXPECT_TRUE(a.Push(part1.data(), part1.size(), 0).empty());
  const auto frames = a.Push(part2.data(), part2.size(), 10);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].bytes, Hex("02 85 02 83 06 00 01 EF"));
  // The frame is finished by the push at time 10 but keeps the time of its first byte, which came
  // at 0.
  EXPECT_EQ(frames[0].firstByteUs, 0);
  EXPECT_EQ(frames[1].bytes, Hex("02 83 02 81 51 A9"));
  EXPECT_EQ(a.Skipped(), 2u);
}

TEST(FrameAssembler, DropsAStaleUnfinishedFrame) {
  FrameAssembler a(1000);
  const Bytes head = Hex("02 85 02");
  const Bytes whole = Hex("02 83 02 81 51 A9");
  EXPECT_TRUE(a.Push(head.data(), head.size(), 0).empty());
  // The head has waited 5000, past the limit of 1000 given above. Were it kept, its count would
  // claim the first five bytes of this push as its own and the whole frame would be lost.
  const auto frames = a.Push(whole.data(), whole.size(), 5000);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, whole);
}

TEST(FrameAssembler, ResynchronisesOnAnStxAfterAnImpossibleCount) {
  FrameAssembler a;
  // The second 02 stands where a count should be and cannot be one. It has to be looked at again
  // as a possible frame start, because dropping it with the first would lose the good frame that
  // begins there.
  const Bytes bytes = Hex("02 02 83 02 81 51 A9");
  const auto frames = a.Push(bytes.data(), bytes.size(), 0);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, Hex("02 83 02 81 51 A9"));
}

TEST(Faults, ParsesEveryWordAndRefusesUnknownOnes) {
  Faults f;
  for (const char* w : {"silent", "nak", "corrupt", "short", "extra", "delay=250", "hangup-after=3"}) {
    // `AddFault` returns a value only when it refuses a word, so an empty result is success. All
    // the words go into the same `Faults`, which shows that they add up and do not replace each
    // other.
    EXPECT_FALSE(AddFault(f, w).has_value()) << w;
  }
  EXPECT_TRUE(f.silent && f.nak && f.corrupt && f.shortReports && f.extra);
  EXPECT_EQ(f.delayMs, 250u);
  EXPECT_EQ(f.hangupAfter, 3);
  EXPECT_TRUE(AddFault(f, "sometimes").has_value());
  // A missing number, a negative one and a word in its place are each refused, not read as 0.
  EXPECT_TRUE(AddFault(f, "delay=").has_value());
  EXPECT_TRUE(AddFault(f, "delay=-1").has_value());
  EXPECT_TRUE(AddFault(f, "hangup-after=x").has_value());
}

}  // namespace

TEST(Switcher, AcceptUnappliedAcknowledgesEverySetAndKeepsTheState) {
  Switcher sw;
  EXPECT_EQ(sw.Answer(REQ_SET_CROSSPOINT(1, 9).frame, Switcher::Sets::AcceptUnapplied), kAck);
  EXPECT_EQ(sw.Answer(REQ_SET_ALL_LOCKS().frame, Switcher::Sets::AcceptUnapplied), kAck);
  // PGM starts on source 1, so reading 1 here shows that the acknowledged set to 9 was not carried
  // out.
  EXPECT_EQ(sw.State().source[0], 1);
  EXPECT_FALSE(sw.State().locked[0]);
  // What a switcher would refuse, it still refuses.
  EXPECT_EQ(sw.Answer(REQ_SET_CROSSPOINT(1, 19).frame, Switcher::Sets::AcceptUnapplied), kNak);
}
