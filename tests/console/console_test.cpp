// The console core on a fake view and a fake port: request bytes, reply
// length, the single message of each exchange, the log lines and their order.
#include "console/console.h"

#include <gtest/gtest.h>

#include <array>

#include "console/channel_text.h"
#include "console/control_ids.h"
#include "protocol/requests.h"
#include "tests/support/fakes/fake_serial_platform.h"
#include "tests/support/fakes/frame_answers.h"
#include "tests/support/fake_view.h"
#include "tests/support/hex.h"
#include "tests/support/memory_log.h"
#include "serial/stoppable_serial_platform.h"

namespace {

using Strings = std::vector<std::string>;

// Each test starts on a port that is already open, with the traces of opening wiped from the fake
// and the view. The log is not wiped: tests compare its whole content, so opening must add no line
// to it.
class ConsoleTest : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs on a port that did
  // not open.
  void SetUp() override {
    ASSERT_EQ(console.OpenCom("\\\\.\\COM1"), Outcome::PortOpened);
    // Opening leaves calls and a message behind. Without these two clears, the exact comparisons
    // of messages and calls in the tests would include them.
    fake.calls.clear();
    view.messages.clear();
  }

  // Goes through the same name lookup as a client would. An unknown name fails the test and gives
  // Busy, which no row of the operation table expects, instead of dereferencing null.
  Outcome Run(const std::string& operation) {
    const OperationEntry* op = FindOperation(operation);
    EXPECT_NE(op, nullptr) << operation;
    return op == nullptr ? Outcome::Busy : console.Run(*op);
  }

  // Puts numbers into the channel members through the edits.
  void Enter(std::array<const char*, 4> texts) {
    // The index is the order PGM, PST, Aux1, Aux2, the same as in the table's edits and in the
    // four numbers of a crosspoint log line.
    for (int i = 0; i < 4; ++i) view.edits[i] = texts[i];
    // The assertion returns only from this helper, not from the calling test, so a refused text is
    // reported but the test goes on.
    ASSERT_TRUE(console.UpdateData(true));
  }

  // Returns a copy, so a list taken earlier does not grow with later operations.
  Strings Log() { return log.lines; }
  // Joins all writes into one hex string. A frame sent in two pieces therefore compares like one
  // sent whole, and the string is empty when nothing was written. Tests that care about the pieces
  // look at the fake's writes or calls.
  std::string Wire() { return fake.Joined(fake.writes); }

  // The console is built on references to the fake and the view and on a pointer to the log.
  // Members are constructed in declaration order and destroyed in reverse, so the console must
  // stay last.
  FakeSerialPlatform fake;
  FakeView view;
  MemoryLog log;
  Console console{view, fake, &log};
};

// One button press from start to end: what the user has entered, what the switcher answers, and
// every trace the console must leave. Messages and log lines are compared whole, so an extra one
// fails the case.
struct OpCase {
  const char* name;
  const char* operation;
  // Given as typed text, not numbers, so that a case can hold a blank as in " 18" or an unreadable
  // "abc". An unreadable edit keeps the old member, here 0, which then fails the range check too:
  // two messages, nothing sent.
  std::array<const char*, 4> edits;  // PGM, PST, Aux1, Aux2
  // Index 1 is yes, 0 is no and -1 is no selection. No selection acts as no on the wire but is
  // logged as the unsigned byte 255: for the bypass, 1 sends 80, while -1 sends 81 and logs Set
  // Bypass Status(255).
  std::vector<std::pair<NoYesList, int>> lists;
  // How much of this is read depends on the operation. A set takes one byte, so a whole frame in
  // answer to it is judged by its leading 02 alone. A get waits for its full report, 7 bytes for
  // locks and 10 for one channel, and a shorter answer is a failed read.
  const char* reply;                 // hex; "" for silence
  // Empty when the console refuses the input itself. Take sends the swapped pair: with PGM 3 and
  // PST 7 the frame carries 01 with 07 and 02 with 03, while the log line names the values before
  // the swap.
  const char* wire;                  // every byte written
  Strings messages;
  // The response line comes before the operation line. A reply that was read but not recognised
  // leaves only the operation line. A refused input, a failed read or a failed write leaves none.
  Strings log;
  // Tells apart endings that look alike elsewhere: Invalid never reached the port, ReadFailed got
  // too few bytes, and Unrecognised got enough bytes but no known reply.
  Outcome outcome;
};

// Test output names the case, not its bytes.
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

// Zero is a readable number outside 1 to 18, so the channel sets refuse it. Gets, locks, bypass
// and TX_START do not check the edits and run with it.
const std::array<const char*, 4> kZeros = {"0", "0", "0", "0"};

// Adds the parameter through WithParamInterface because ConsoleTest already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class OperationTest : public ConsoleTest, public testing::WithParamInterface<OpCase> {};

// The edits are filled directly and not through Enter, so the operation itself has to read them,
// and any message about an unreadable text falls inside the run being checked.
TEST_P(OperationTest, SendsShowsAndLogs) {
  const auto& c = GetParam();
  for (int i = 0; i < 4; ++i) view.edits[i] = c.edits[i];
  for (const auto& [list, index] : c.lists) view.List(list) = index;
  // The answer is set up even for input that must be refused locally. Such a case then cannot pass
  // merely because the switcher was silent: the empty wire and the Invalid outcome have to come
  // from the console.
  AnswerFramesWith(fake, Hex(c.reply));
  EXPECT_EQ(Run(c.operation), c.outcome);
  EXPECT_EQ(Wire(), c.wire);
  EXPECT_EQ(view.messages, c.messages);
  EXPECT_EQ(Log(), c.log);
}

// PGM on source 7. The low seven bits of 87 count the 7 bytes between it and the checksum, and 85
// counts the 5 after itself. The last byte brings the sum of everything after the leading 02 to a
// multiple of 256: 11D + E3 = 200 hex.
const char* const kCrosspoint7 = "02 87 03 85 06 00 01 07 00 E3";
// Four five-byte entries in one frame: 01 on 5, 02 on 9, 40 on 12 and 80 on 18. Aux1 and Aux2 are
// 40 and 80 here, while the older single-channel gets name them 03 and 04; the console accepts
// both forms.
const char* const kAllFour = "02 96 03 94 06 00 01 05 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 CC";

INSTANTIATE_TEST_SUITE_P(
    Buttons, OperationTest,
    testing::Values(
        OpCase{"SetPgmAccepted", "set-pgm", {"5", "0", "0", "0"}, {}, "04", "02 87 01 85 06 00 01 05 00 E7",
               {"Set Succeed."}, {"[Resp]  Set Succeed.", "[Oper]  Set Pgm Channel Id(5)"}, Outcome::Accepted},
        OpCase{"SetPgmRefused", "set-pgm", {"5", "0", "0", "0"}, {}, "05", "02 87 01 85 06 00 01 05 00 E7",
               {"Set Error."}, {"[Error] ****Set Error***.", "[Oper]  Set Pgm Channel Id(5)"}, Outcome::Refused},
        OpCase{"SetPgmZeroRefusedLocally", "set-pgm", kZeros, {}, "04", "",
               {"Please Set Pgm Channel in middle of 1~18 "}, {}, Outcome::Invalid},
        OpCase{"SetPgm19RefusedLocally", "set-pgm", {"19", "0", "0", "0"}, {}, "04", "",
               {"Please Set Pgm Channel in middle of 1~18 "}, {}, Outcome::Invalid},
        OpCase{"SetPgm18", "set-pgm", {" 18", "0", "0", "0"}, {}, "04", "02 87 01 85 06 00 01 12 00 DA",
               {"Set Succeed."}, {"[Resp]  Set Succeed.", "[Oper]  Set Pgm Channel Id(18)"}, Outcome::Accepted},
        OpCase{"SetPgmUnreadableEditThenRange", "set-pgm", {"abc", "0", "0", "0"}, {}, "04", "",
               {"Enter an integer between 0 and 255.", "Please Set Pgm Channel in middle of 1~18 "}, {},
               Outcome::Invalid},
        OpCase{"SetPst7", "set-pst", {"0", "7", "0", "0"}, {}, "04", "02 87 01 85 06 00 02 07 00 E4",
               {"Set Succeed."}, {"[Resp]  Set Succeed.", "[Oper]  Set Pst Channel ID(7)"}, Outcome::Accepted},
        OpCase{"SetPstZero", "set-pst", kZeros, {}, "04", "", {"Please Set Pst Channel in middle of 1~18 "}, {},
               Outcome::Invalid},
        OpCase{"SetAux1_18", "set-aux1", {"0", "0", "18", "0"}, {}, "04", "02 87 01 85 06 00 03 12 00 D8",
               {"Set Succeed."}, {"[Resp]  Set Succeed.", "[Oper]  Set Aux1 Channel ID(18)"}, Outcome::Accepted},
        OpCase{"SetAux2_18", "set-aux2", {"0", "0", "0", "18"}, {}, "04", "02 87 01 85 06 00 04 12 00 D7",
               {"Set Succeed."}, {"[Resp]  Set Succeed.", "[Oper]  Set Aux2 Channel ID(18)"}, Outcome::Accepted},
        OpCase{"SetAux2Zero", "set-aux2", kZeros, {}, "04", "", {"Please Set Aux2 Channel in middle of 1~18 "}, {},
               Outcome::Invalid},
        OpCase{"TakeSwapsOnTheWireAndLogsTheFields", "take", {"3", "7", "0", "0"}, {}, "04",
               "02 8C 01 8A 06 00 01 07 00 06 00 02 03 00 D0", {"Set Succeed."},
               {"[Resp]  Set Succeed.", "[Oper]  Set Take Oper(orig pgm=3,pst=7.)"}, Outcome::Accepted},
        OpCase{"TakeWithPstZero", "take", {"3", "0", "0", "0"}, {}, "04", "",
               {"Please Set Pgm/Pst Channel in middle of 1~18 "}, {}, Outcome::Invalid},
        OpCase{"TakeAllAuxZeroReportsOnlyAux1", "take-all", {"1", "2", "0", "0"}, {}, "04", "",
               {"Please Set Aux1 Channel in middle of 1~18 "}, {}, Outcome::Invalid},
        OpCase{"TakeAllAux2Zero", "take-all", {"1", "2", "3", "0"}, {}, "04", "",
               {"Please Set Aux2 Channel in middle of 1~18 "}, {}, Outcome::Invalid},
        OpCase{"TakeAll", "take-all", {"1", "2", "3", "4"}, {}, "04",
               "02 96 01 94 06 00 01 01 00 06 00 02 02 00 06 00 40 03 00 06 00 80 04 00 F0", {"Set Succeed."},
               {"[Resp]  Set Succeed.", "[Oper]  Set Take Oper(orig pgm=1,pst=2.)"}, Outcome::Accepted},
        OpCase{"TxStart", "tx-start", kZeros, {}, "04", "02 84 01 82 02 01 F6", {"Set Succeed."},
               {"[Resp]  Set Succeed.", "[Oper]  TX_START"}, Outcome::Accepted},
        OpCase{"GetPgm", "get-pgm", kZeros, {}, kCrosspoint7, "02 85 02 83 06 00 01 EF",
               {"Get Crosspoint Info Succeed."},
               {"[Resp]  Get CrossPoint Succeed[7,0,0,0]", "[Oper]  Get Pgm Channel Id"}, Outcome::Report},
        OpCase{"GetAll", "get-all", kZeros, {}, kAllFour, "02 85 02 83 06 00 00 F0",
               {"Get Crosspoint Info Succeed."},
               {"[Resp]  Get CrossPoint Succeed[5,9,12,18]", "[Oper]  Get All Crosspoint Info"}, Outcome::Report},
        OpCase{"GetPst", "get-pst", kZeros, {}, "02 87 03 85 06 00 02 09 00 E0", "02 85 02 83 06 00 02 EE",
               {"Get Crosspoint Info Succeed."},
               {"[Resp]  Get CrossPoint Succeed[0,9,0,0]", "[Oper]  Get Pst Channel ID"}, Outcome::Report},
        OpCase{"GetAux1", "get-aux1", kZeros, {}, "02 87 03 85 06 00 03 0C 00 DC", "02 85 02 83 06 00 03 ED",
               {"Get Crosspoint Info Succeed."},
               {"[Resp]  Get CrossPoint Succeed[0,0,12,0]", "[Oper]  Get Aux1 Channel ID"}, Outcome::Report},
        OpCase{"NewGetAux1", "new-get-aux1", kZeros, {}, "02 87 03 85 06 00 40 0C 00 9F", "02 85 02 83 06 00 40 B0",
               {"Get Crosspoint Info Succeed."},
               {"[Resp]  Get CrossPoint Succeed[0,0,12,0]", "[Oper] New Get Aux1 Channel ID"}, Outcome::Report},
        OpCase{"NewGetAux2", "new-get-aux2", kZeros, {}, "02 87 03 85 06 00 80 05 00 66", "02 85 02 83 06 00 80 70",
               {"Get Crosspoint Info Succeed."},
               {"[Resp]  Get CrossPoint Succeed[0,0,0,5]", "[Oper] New Get Aux2 Channel ID"}, Outcome::Report},
        OpCase{"GetAux2", "get-aux2", kZeros, {}, "02 87 03 85 06 00 04 05 00 E2", "02 85 02 83 06 00 04 EC",
               {"Get Crosspoint Info Succeed."},
               {"[Resp]  Get CrossPoint Succeed[0,0,0,5]", "[Oper]  Get Aux2 Channel ID"}, Outcome::Report},
        OpCase{"GetPgmAnsweredByOneByteTimesOut", "get-pgm", kZeros, {}, "05", "02 85 02 83 06 00 01 EF",
               {"读取数据失败！"}, {}, Outcome::ReadFailed},
        OpCase{"GetPgmSilenceTimesOut", "get-pgm", kZeros, {}, "", "02 85 02 83 06 00 01 EF", {"读取数据失败！"}, {},
               Outcome::ReadFailed},
        OpCase{"ReportMissingItsLastByteTimesOut", "get-dest-locks", kZeros, {}, "02 84 03 82 52 C3",
               "02 83 02 81 52 A8", {"读取数据失败！"}, {}, Outcome::ReadFailed},
        OpCase{"GetPgmBadChecksum", "get-pgm", kZeros, {}, "02 87 03 85 06 00 01 07 00 E2",
               "02 85 02 83 06 00 01 EF", {"从串口接收到的数据错误！"}, {"[Oper]  Get Pgm Channel Id"},
               Outcome::Unrecognised},
        OpCase{"SetAnsweredByAFrame", "set-pgm", {"5", "0", "0", "0"}, {}, kCrosspoint7,
               "02 87 01 85 06 00 01 05 00 E7", {"从串口接收到的数据错误！"}, {"[Oper]  Set Pgm Channel Id(5)"},
               Outcome::Unrecognised},
        OpCase{"BypassReportInsideAPgmRead", "get-pgm", kZeros, {}, "02 85 03 83 51 01 00 A3 00 00",
               "02 85 02 83 06 00 01 EF", {"Get Bypass Info Succeed."},
               {"[Resp]  Get Bypass Status Succeed[1]", "[Oper]  Get Pgm Channel Id"}, Outcome::Report},
        OpCase{"GetBypass", "get-bypass", kZeros, {}, "02 85 03 83 51 01 00 A3", "02 83 02 81 51 A9",
               {"Get Bypass Info Succeed."}, {"[Resp]  Get Bypass Status Succeed[1]", "[Oper]  Get Bypass Status"},
               Outcome::Report},
        OpCase{"SetBypassYes", "set-bypass", kZeros, {{NoYesList::Bypass, 1}}, "04", "02 83 01 81 80 7B",
               {"Set Succeed."}, {"[Resp]  Set Succeed.", "[Oper]  Set Bypass Status(1)"}, Outcome::Accepted},
        OpCase{"SetBypassNoSelectionIsOff", "set-bypass", kZeros, {{NoYesList::Bypass, -1}}, "04",
               "02 83 01 81 81 7A", {"Set Succeed."}, {"[Resp]  Set Succeed.", "[Oper]  Set Bypass Status(255)"},
               Outcome::Accepted},
        OpCase{"GetDestLocksAll", "get-dest-locks", kZeros, {}, "02 84 03 82 52 C3 E2", "02 83 02 81 52 A8",
               {"Get Dest Lock Info Succeed."}, {"[Resp]  Get DestLock Succeed[195]", "[Oper]  Get DestLock Status"},
               Outcome::Report},
        OpCase{"SetAux1LockYes", "set-aux1-lock", kZeros, {{NoYesList::Aux1Lock, 1}}, "04", "02 84 01 82 82 03 74",
               {"Set Succeed."},
               {"[Resp]  Set Succeed.", "[Oper]  Set Dest Lock(channelId=3, oper=1[1:set,0:cancel])"},
               Outcome::Accepted},
        OpCase{"SetAux1LockNo", "set-aux1-lock", kZeros, {}, "04", "02 84 01 82 83 03 73", {"Set Succeed."},
               {"[Resp]  Set Succeed.", "[Oper]  Set Dest Lock(channelId=3, oper=0[1:set,0:cancel])"},
               Outcome::Accepted},
        OpCase{"SetAux2LockNoSelection", "set-aux2-lock", kZeros, {{NoYesList::Aux2Lock, -1}}, "04",
               "02 84 01 82 83 04 72", {"Set Succeed."},
               {"[Resp]  Set Succeed.", "[Oper]  Set Dest Lock(channelId=4, oper=255[1:set,0:cancel])"},
               Outcome::Accepted},
        OpCase{"SetPgmLockYes", "set-pgm-lock", kZeros, {{NoYesList::PgmLock, 1}}, "04", "02 84 01 82 82 01 76",
               {"Set Succeed."},
               {"[Resp]  Set Succeed.", "[Oper]  Set Dest Lock(channelId=1, oper=1[1:set,0:cancel])"},
               Outcome::Accepted},
        OpCase{"SetPstLockYes", "set-pst-lock", kZeros, {{NoYesList::PstLock, 1}}, "04", "02 84 01 82 82 02 75",
               {"Set Succeed."},
               {"[Resp]  Set Succeed.", "[Oper]  Set Dest Lock(channelId=2, oper=1[1:set,0:cancel])"},
               Outcome::Accepted},
        OpCase{"SetAllLocks", "set-all-locks", kZeros, {}, "04", "02 8A 01 88 82 01 82 02 82 40 82 80 22",
               {"Set Succeed."}, {"[Resp]  Set Succeed.", "[Oper] SetAllDestlock"}, Outcome::Accepted},
        OpCase{"CancelAllLocksRefused", "cancel-all-locks", kZeros, {}, "05",
               "02 8A 01 88 83 01 83 02 83 40 83 80 1E", {"Set Error."},
               {"[Error] ****Set Error***.", "[Oper] CancelAllDestlock"}, Outcome::Refused},
        OpCase{"GetAuxAttach", "get-aux-attach", kZeros, {}, "02 85 03 83 53 01 00 A1", "02 83 02 81 53 A7",
               {"Get Aux Att Info Succeed."},
               {"[Resp]  Get Aux Attached Mode Succeed.", "[Oper]  Get Aux Attached Mode"}, Outcome::Report}),
    [](const auto& info) { return std::string(info.param.name); });

// A report updates only the channels it names, but afterwards all four edits are rewritten from
// the members. The typed 11 is lost to the reported 7, and 4, 5 and 6 come back from the earlier
// Enter.
TEST_F(ConsoleTest, ReportOverwritesTypedEditsAndKeepsUnnamedChannels) {
  Enter({"3", "4", "5", "6"});
  view.edits[0] = "11";  // typed, not yet taken
  AnswerFramesWith(fake, Hex(kCrosspoint7));
  console.OnGetPgm();
  // The extra parentheses are needed: the macro would otherwise split the braced lists at their
  // commas.
  EXPECT_EQ((Strings{view.edits[0], view.edits[1], view.edits[2], view.edits[3]}), (Strings{"7", "4", "5", "6"}));
  EXPECT_EQ(Log()[0], "[Resp]  Get CrossPoint Succeed[7,4,5,6]");
}

// The frame is well formed, with a correct checksum, but its source is 13 hex, which is 19 and
// above the highest channel. The entry is dropped and PGM keeps 9, yet the exchange counts as a
// success with the usual message.
TEST_F(ConsoleTest, ReportWithoutUsableEntriesIsStillRecognised) {
  Enter({"9", "0", "0", "0"});
  AnswerFramesWith(fake, Hex("02 87 03 85 06 00 01 13 00 D7"));  // source 19: skipped
  EXPECT_EQ(console.OnGetPgm(), Outcome::Report);
  EXPECT_EQ(console.Channel(ChannelEdit::Pgm), 9);
  EXPECT_EQ(view.messages, Strings{"Get Crosspoint Info Succeed."});
}

// C3 has bits 0, 1, 6 and 7 set, the same values 01, 02, 40 and 80 that the set-all frame uses for
// the four destinations. 3C is its complement, so the second report must turn the selections back
// to 0 and not merely leave them alone.
TEST_F(ConsoleTest, LockReportSelectsEachListFromItsBit) {
  AnswerFramesWith(fake, Hex("02 84 03 82 52 C3 E2"));
  console.OnGetDestLocks();
  EXPECT_EQ(view.List(NoYesList::PgmLock), 1);
  EXPECT_EQ(view.List(NoYesList::PstLock), 1);
  EXPECT_EQ(view.List(NoYesList::Aux1Lock), 1);
  EXPECT_EQ(view.List(NoYesList::Aux2Lock), 1);
  view.messages.clear();
  AnswerFramesWith(fake, Hex("02 84 03 82 52 3C 69"));
  console.OnGetDestLocks();
  EXPECT_EQ(view.List(NoYesList::PgmLock), 0);
  EXPECT_EQ(view.List(NoYesList::Aux2Lock), 0);
  EXPECT_EQ(Log()[2], "[Resp]  Get DestLock Succeed[60]");
}

TEST_F(ConsoleTest, AttachReportSelectsBothLists) {
  // Starts at 1, so that the 0 expected below proves the report was written into the list and is
  // not just the starting value.
  view.List(NoYesList::Aux2Att) = 1;
  AnswerFramesWith(fake, Hex("02 85 03 83 53 01 00 A1"));
  console.OnGetAuxAttach();
  EXPECT_EQ(view.List(NoYesList::Aux1Att), 1);
  EXPECT_EQ(view.List(NoYesList::Aux2Att), 0);
}

// Take-all is 25 bytes and goes out as 16 and 9, while TX_START is 7 and fits one piece. A pause
// follows each piece, the last one included, and the line is purged once per request, before its
// first piece.
TEST_F(ConsoleTest, TakeAllAndTxStartGoOutInPacedPieces) {
  // Any channel from 1 to 18 would do; a zero would stop take-all before it writes.
  for (auto& e : view.edits) e = "1";
  AnswerFramesWith(fake, Hex("04"));
  console.OnTakeAll();
  console.OnTxStart();
  Strings route;
  for (const auto& call : fake.calls) {
    // Finding the word at position 0 is a prefix test. Only these three kinds of call are kept, so
    // other calls on the port do not disturb the comparison.
    if (call.rfind("write", 0) == 0 || call.rfind("sleep", 0) == 0 || call.rfind("purge", 0) == 0) {
      route.push_back(call);
    }
  }
  EXPECT_EQ(route, (Strings{"purge 15", "write 16", "sleep 10", "write 9", "sleep 10", "purge 15", "write 7",
                            "sleep 10"}));
}

// Only some operations are paced. This 10-byte set has to be a single write with no 10 ms sleep,
// so moving it to the paced route would fail here.
TEST_F(ConsoleTest, OtherOperationsWriteTheWholeFrameAtOnce) {
  view.edits[1] = "7";
  AnswerFramesWith(fake, Hex("04"));
  console.OnSetPst();
  EXPECT_EQ(fake.writes.size(), 1u);
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "sleep 10"), 0);
}

// A failed write ends the exchange before any read, so the user gets one message and no wait for a
// reply that cannot come. The platform's error code stays available through PortError.
TEST_F(ConsoleTest, FailedWriteShowsItsMessageReadsNothingAndLogsNothing) {
  fake.failAllWrites = true;
  fake.errorCode = 1167;
  EXPECT_EQ(console.OnGetAll(), Outcome::WriteFailed);
  EXPECT_EQ(view.messages, Strings{"往串口写数据失败！"});
  EXPECT_EQ(fake.reads, 0);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(console.PortError(), 1167u);
}

// Purging is best effort: its failure does not stop the request. The code 21 must still be there
// after the exchange, so the write and read that succeed later may not reset it.
TEST_F(ConsoleTest, FailedPurgeIsRecordedAndTheExchangeGoesOn) {
  fake.failPurge = true;
  fake.errorCode = 21;
  AnswerFramesWith(fake, Hex("04"));
  console.OnTxStart();
  EXPECT_EQ(view.messages, Strings{"Set Succeed."});
  EXPECT_EQ(console.PortError(), 21u);
}

// There is no separate check for a closed port. The write fails like any other and gives the same
// message, with nothing logged.
TEST_F(ConsoleTest, OperationOnAClosedPortFailsAtTheWrite) {
  console.OnCloseCom();
  // Closing shows a message of its own, which would otherwise stand in front of the one expected.
  view.messages.clear();
  EXPECT_EQ(console.OnSetAllLocks(), Outcome::WriteFailed);
  EXPECT_EQ(view.messages, Strings{"往串口写数据失败！"});
  EXPECT_TRUE(Log().empty());
}

TEST_F(ConsoleTest, BytesLeftFromALongerReplyArePurgedBeforeTheNextRequest) {
  AnswerFramesWith(fake, Hex("04 04 04"));
  console.OnTxStart();
  // A set reads one byte of the three, so two acceptances are still waiting. Unless they are
  // purged, the next exchange would take an old 04 for its answer and report success where the
  // switcher said 05.
  EXPECT_EQ(fake.input.size(), 2u);
  AnswerFramesWith(fake, Hex("05"));
  console.OnTxStart();
  EXPECT_EQ(view.messages, (Strings{"Set Succeed.", "Set Error."}));
}

// The log is optional to the outcome: with it closed, the report still reaches the members and the
// view.
TEST_F(ConsoleTest, NoLogFileStillRunsTheOperation) {
  log.Close();
  AnswerFramesWith(fake, Hex(kCrosspoint7));
  EXPECT_EQ(console.OnGetPgm(), Outcome::Report);
  EXPECT_EQ(console.Channel(ChannelEdit::Pgm), 7);
  EXPECT_EQ(view.messages, Strings{"Get Crosspoint Info Succeed."});
}

// A view may deliver a button press while one of the console's messages is
// open (screen readers and UI automation press buttons that way). Nothing
// may start inside the running operation.
class ReentryTest : public ConsoleTest, public testing::WithParamInterface<int> {};

// Runs once for each listed control, opening and closing the port among them, since closing it
// under a running exchange would be the worst case. The inner press must return Busy and leave no
// message, byte or log line.
TEST_P(ReentryTest, APressWhileAMessageIsOpenDoesNothing) {
  AnswerFramesWith(fake, Hex("04"));
  std::vector<Outcome> inner;
  view.whileMessageOpen = [&](const std::string&) {
    // Presses only while the first message is open. If the guard failed and the inner operation
    // showed a message too, the callback would otherwise call itself again without end.
    if (inner.empty()) inner.push_back(console.Press(GetParam()));
  };
  EXPECT_EQ(console.Press(IDC_SET_ALL_LOCKS), Outcome::Accepted);
  EXPECT_EQ(inner, std::vector<Outcome>{Outcome::Busy});
  EXPECT_EQ(Wire(), "02 8A 01 88 82 01 82 02 82 40 82 80 22");
  EXPECT_EQ(view.messages, Strings{"Set Succeed."});
  EXPECT_EQ(Log(), (Strings{"[Resp]  Set Succeed.", "[Oper] SetAllDestlock"}));
  // Matters for the close button, whose press must not have reached the port.
  EXPECT_TRUE(console.PortIsOpen());
}

INSTANTIATE_TEST_SUITE_P(Buttons, ReentryTest,
                         testing::Values(int{IDC_GET_ALL}, int{IDC_PGM_SET}, int{IDC_TAKE_ALL}, int{IDC_CLOSE_COM},
                                         int{IDC_OPEN_COM}),
                         [](const auto& info) { return "Control" + std::to_string(info.param); });

// Press is not the only way in, so the exchange has a guard of its own. A handler called directly
// during another exchange gets Busy and writes nothing, which leaves a single write on the fake.
TEST_F(ConsoleTest, AnExchangeStartedInsideAnotherIsRefused) {
  AnswerFramesWith(fake, Hex("04"));
  Outcome inner = Outcome::Accepted;
  bool pressed = false;
  view.whileMessageOpen = [&](const std::string&) {
    // Stops the callback from recursing should the inner call ever show a message.
    if (pressed) return;
    pressed = true;
    inner = console.OnGetAll();  // straight to the handler, past the press guard
  };
  EXPECT_EQ(console.OnTxStart(), Outcome::Accepted);
  EXPECT_EQ(inner, Outcome::Busy);
  EXPECT_EQ(fake.writes.size(), 1u);
  EXPECT_EQ(Log(), (Strings{"[Resp]  Set Succeed.", "[Oper]  TX_START"}));
}

// The busy state has to be released when an operation ends; if it stayed set, the second press
// would return Busy. The scripted answer serves both requests.
TEST_F(ConsoleTest, PressesAfterAnOperationEndsRunAgain) {
  AnswerFramesWith(fake, Hex("04"));
  EXPECT_EQ(console.Press(IDC_TX_START), Outcome::Accepted);
  EXPECT_EQ(console.Press(IDC_TX_START), Outcome::Accepted);
  EXPECT_EQ(fake.writes.size(), 2u);
}

// The press guard must not cover the timer. A message can stay open for as long as the user leaves
// it, and the flush has to go on during that time.
TEST_F(ConsoleTest, TimerStepsStillRunWhileAMessageIsOpen) {
  AnswerFramesWith(fake, Hex("04"));
  view.whileMessageOpen = [&](const std::string&) { console.OnTimer(2); };
  console.Press(IDC_TX_START);
  EXPECT_EQ(log.steps.back(), "flush");
}

struct ReplyCase {
  const char* name;
  const char* bytes;
  // 1 when the reply was recognised, 0 when not. A refusal counts as recognised, so 05 gives 1
  // although it shows an error.
  int result;
  Strings log;
};

// Test output names the case, not its bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class HandleReplyTest : public ConsoleTest, public testing::WithParamInterface<ReplyCase> {};

// Calls the classifier directly, without an exchange, so only its own traces appear. The message
// for an unrecognised reply is missing here because it comes from the exchange around it, not from
// this step.
TEST_P(HandleReplyTest, ClassifiesByLength) {
  const Bytes bytes = Hex(GetParam().bytes);
  // Length is judged before content: 04 is an acceptance only as a single byte, neither doubled
  // nor at the head of seven bytes. Six bytes are too few for a report even with a correct
  // checksum; the seven-byte lock report is accepted.
  EXPECT_EQ(console.HandleReply(static_cast<std::uint32_t>(bytes.size()), bytes.data()), GetParam().result);
  EXPECT_EQ(Log(), GetParam().log);
  // Each recognised reply gives one message and one log line, and an unrecognised one gives
  // neither, so the two counts have to agree.
  EXPECT_EQ(view.messages.size(), GetParam().log.size());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, HandleReplyTest,
    testing::Values(ReplyCase{"Ack", "04", 1, {"[Resp]  Set Succeed."}},
                    ReplyCase{"Nak", "05", 1, {"[Error] ****Set Error***."}},
                    ReplyCase{"LoneStx", "02", 0, {}}, ReplyCase{"AsciiAck", "06", 0, {}},
                    ReplyCase{"FF", "FF", 0, {}}, ReplyCase{"Empty", "", 0, {}},
                    ReplyCase{"SixByteReportIsTooShort", "02 83 03 81 06 F3", 0, {}},
                    ReplyCase{"TwoAcks", "04 04", 0, {}},
                    ReplyCase{"AckAheadOfSevenBytesIsNoAcceptance", "04 00 00 00 00 00 00", 0, {}},
                    ReplyCase{"LockReport", "02 84 03 82 52 C3 E2", 1, {"[Resp]  Get DestLock Succeed[195]"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Reading the channel edits ---

struct ChannelTextCase {
  const char* name;
  const char* text;
  // Cannot be mistaken for a result, since a successful read gives 0 to 255.
  int expected;  // -1: refused
};

// Test output names the case, not its bytes.
void PrintTo(const ChannelTextCase& c, std::ostream* os) { *os << c.name; }

class ReadChannelNumberTest : public testing::TestWithParam<ChannelTextCase> {};

// Leading blanks and a sign are skipped and reading ends at the first character that is no digit,
// so 12abc gives 12 and 0x10 gives 0. A negative number wraps into a byte, -5 becoming 256 - 5 =
// 251, but -300 is refused like 300. Text without a digit where the number should start is
// refused.
TEST_P(ReadChannelNumberTest, Reads) {
  const auto value = ReadChannelNumber(GetParam().text);
  if (GetParam().expected < 0) {
    EXPECT_FALSE(value.has_value());
  } else {
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadChannelNumberTest,
    testing::Values(ChannelTextCase{"Plain", "7", 7}, ChannelTextCase{"LeadingBlanks", "   7", 7},
                    ChannelTextCase{"LeadingTab", "\t12", 12}, ChannelTextCase{"Plus", "+9", 9},
                    ChannelTextCase{"MinusFiveIs251", "-5", 251}, ChannelTextCase{"MinusZero", "-0", 0},
                    ChannelTextCase{"TrailingText", "12abc", 12}, ChannelTextCase{"TrailingBlank", "3 ", 3},
                    ChannelTextCase{"Max", "255", 255}, ChannelTextCase{"LeadingZeros", "0007", 7},
                    ChannelTextCase{"Above255", "300", -1}, ChannelTextCase{"Way", "99999999999999999999", -1},
                    ChannelTextCase{"Minus300", "-300", -1}, ChannelTextCase{"Letters", "abc", -1},
                    ChannelTextCase{"Empty", "", -1}, ChannelTextCase{"Blanks", "   ", -1},
                    ChannelTextCase{"SignOnly", "-", -1}, ChannelTextCase{"BlankAfterSign", "- 5", -1},
                    ChannelTextCase{"Hex", "0x10", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With 63 blanks in front, the 5 is character 64 and is cut off, leaving only blanks, which are
// refused. With 62 it is character 63 and still counts.
TEST(ReadChannelNumber, OnlyTheFirst63CharactersCount) {
  EXPECT_FALSE(ReadChannelNumber(std::string(63, ' ') + "5").has_value());
  EXPECT_EQ(ReadChannelNumber(std::string(62, ' ') + "5"), 5);
}

// Reading is not all or nothing. PGM, ahead of the bad edit, has already taken 9, while PST and
// both Aux members keep their old values although 10 and 11 are readable. One message appears and
// the focus moves to the edit at fault.
TEST_F(ConsoleTest, ReadingStopsAtTheFirstRefusedEdit) {
  Enter({"1", "2", "3", "4"});
  view.edits[0] = "9";
  view.edits[1] = "abc";
  view.edits[2] = "10";
  view.edits[3] = "11";
  EXPECT_FALSE(console.UpdateData(true));
  EXPECT_EQ(console.Channel(ChannelEdit::Pgm), 9);
  EXPECT_EQ(console.Channel(ChannelEdit::Pst), 2);
  EXPECT_EQ(console.Channel(ChannelEdit::Aux1), 3);
  EXPECT_EQ(console.Channel(ChannelEdit::Aux2), 4);
  EXPECT_EQ(view.messages, Strings{"Enter an integer between 0 and 255."});
  EXPECT_EQ(view.focused, static_cast<int>(ChannelEdit::Pst));
}

// The member holds a byte, so the -5 that went in comes back as 251. Overwriting the edits first
// shows that the text comes from the members and not from what was typed.
TEST_F(ConsoleTest, ShowingTheMembersWritesUnsignedDecimals) {
  Enter({"-5", "0", "0", "18"});
  for (auto& e : view.edits) e = "typed";
  console.UpdateData(false);
  EXPECT_EQ((Strings{view.edits[0], view.edits[1], view.edits[2], view.edits[3]}), (Strings{"251", "0", "0", "18"}));
}

}  // namespace

namespace {

// A stop (the window closing, the client's stop signal) during an exchange
// on a silent line: the exchange ends at once with its usual message, and
// its log line is written, marked as cut short; a read that merely fails
// logs nothing.
struct StopCase {
  const char* name;
  int stopAtPause;  // the read pause the stop comes at; 0: before the write; -1: never
  const char* message;
  Strings log;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// Builds its own console instead of using ConsoleTest, because the port must be wrapped in the
// stoppable platform before the console is constructed on it.
class ConsoleStopTest : public testing::TestWithParam<StopCase> {};

TEST_P(ConsoleStopTest, ACutExchangeIsLoggedSo) {
  const StopCase& c = GetParam();
  FakeSerialPlatform fake;  // no responder: a silent switcher
  bool opened = false;
  // The stop is a question the wrapper asks, answered from the fake's count of pauses, so it comes
  // at an exact point without a clock or a second thread. With 10 it turns true at the tenth pause
  // of the read; with -1 it never does.
  StoppableSerialPlatform stoppable(fake, [&] {
    return opened && c.stopAtPause >= 0 && fake.pauses >= c.stopAtPause;
  });
  FakeView view;
  MemoryLog log;
  Console console(view, stoppable, &log);
  ASSERT_EQ(console.OpenCom("\\\\.\\COM1"), Outcome::PortOpened);
  // Set only now, because with stopAtPause 0 the condition would already hold while the port is
  // being opened and the opening itself would be stopped.
  opened = true;
  view.messages.clear();
  console.Run(*FindOperation("get-all"));
  EXPECT_EQ(view.messages, Strings{c.message});
  EXPECT_EQ(log.lines, c.log);
  // Stopped, the read waits no further pause.
  if (c.stopAtPause >= 0) EXPECT_LE(fake.pauses, c.stopAtPause);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ConsoleStopTest,
    testing::Values(StopCase{"DuringTheRead", 10, "读取数据失败！",
                             {"[Oper]  Get All Crosspoint Info -- cut short: stopped"}},
                    StopCase{"BeforeTheWrite", 0, "往串口写数据失败！",
                             {"[Oper]  Get All Crosspoint Info -- cut short: stopped"}},
                    StopCase{"NeverAPlainSilentRead", -1, "读取数据失败！", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that goes on after a stop (the check putting the switcher back):
// a later exchange that merely gets no reply is not taken for a cut one.
TEST(ConsoleStop, AnExchangeAfterAStopIsNotMarkedCutShort) {
  // No reply is set up, so both runs fail in the same way and differ only in whether a stop was in
  // force.
  FakeSerialPlatform fake;  // silent
  bool stopped = false;
  StoppableSerialPlatform stoppable(fake, [&] { return stopped; });
  FakeView view;
  MemoryLog log;
  Console console(view, stoppable, &log);
  ASSERT_EQ(console.OpenCom("\\\\.\\COM1"), Outcome::PortOpened);
  stopped = true;
  console.Run(*FindOperation("get-all"));
  // The stop is withdrawn before the second run. That run must log nothing, like any plain failed
  // read; a cut mark remembered from the first would add a second line.
  stopped = false;
  console.Run(*FindOperation("get-all"));
  EXPECT_EQ(log.lines, Strings{"[Oper]  Get All Crosspoint Info -- cut short: stopped"});
}

}  // namespace
