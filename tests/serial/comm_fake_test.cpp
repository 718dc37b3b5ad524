// The serial port's logic on the fake platform layer: polls, pauses and
// failures are counted, not waited for.
#include "serial/comm.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/fakes/fake_serial_platform.h"
#include "tests/support/hex.h"

namespace {

using Strings = std::vector<std::string>;

// Gives each test an open port on a fresh fake. The port is declared after the fake, so it is
// destroyed first and its closing call still finds the fake alive.
class CommFakeTest : public testing::Test {
 protected:
  // Opening logs calls of its own; clearing them leaves just what the test does. A failed ASSERT
  // here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(port.Open("\\\\.\\COM1")); fake.calls.clear(); }

  FakeSerialPlatform fake;
  TAVO_WindowsComm port{fake};
};

TEST_F(CommFakeTest, ReadRefusesBadArgumentsWithoutAPortCall) {
  std::uint8_t buffer[4];
  EXPECT_FALSE(port.Read(buffer, 0));
  EXPECT_FALSE(port.Read(buffer, -3));
  EXPECT_FALSE(port.Read(nullptr, 4));
  EXPECT_EQ(fake.polls, 0);
  EXPECT_TRUE(fake.calls.empty());
}

// Bytes that reach the input once the given number of pauses has passed; with 3, the fourth poll
// is the first to see them.
struct Arrival {
  int afterPauses;
  const char* bytes;
};

struct ReadCase {
  const char* name;
  std::vector<Arrival> arrivals;
  int count;
  bool read;
  const char* bytes;  // what the read gives, when it succeeds
  int polls;
  // One fewer than the polls when the read succeeds, as the completing poll returns without a
  // pause; equal to them on failure, where the last poll is followed by a pause too.
  int pauses;
  // A failed read can still take bytes: in the case of too few, the two that arrived are gone from
  // the queue although the read returns false.
  std::size_t leftQueued;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadTest : public CommFakeTest, public testing::WithParamInterface<ReadCase> {};

// A read polls the input, pausing 5 ms between polls, until the count is
// there, for at most 1000 polls; what lies beyond the count stays queued.
TEST_P(ReadTest, PollsUntilTheCountIsThere) {
  const ReadCase& c = GetParam();
  for (const Arrival& a : c.arrivals) fake.Arrive(a.afterPauses, Hex(a.bytes));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.count));
  EXPECT_EQ(port.Read(buffer.data(), c.count), c.read);
  if (c.read) EXPECT_EQ(buffer, Hex(c.bytes));
  EXPECT_EQ(fake.polls, c.polls);
  EXPECT_EQ(fake.pauses, c.pauses);
  // 1000 pauses of 5 ms bound the longest read at 5000 ms of pausing.
  EXPECT_EQ(fake.pausedMs, 5u * static_cast<unsigned>(c.pauses));
  EXPECT_EQ(fake.input.size(), c.leftQueued);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadTest,
    testing::Values(ReadCase{"WaitingReplyOnTheFirstPollWithoutPause", {{0, "02 87 03 85 06 00 01 07 00 E3"}}, 10, true,
                             "02 87 03 85 06 00 01 07 00 E3", 1, 0, 0},
                    ReadCase{"ArrivalsInOrderEndingOnTheCompletingPoll",
                             {{0, "01 02 03 04"}, {3, "05 06 07 08 09 0A"}}, 10, true,
                             "01 02 03 04 05 06 07 08 09 0A", 4, 3, 0},
                    ReadCase{"BytesBeyondTheCountStayQueued", {{0, "04 FF FF"}}, 1, true, "04", 1, 0, 2},
                    ReadCase{"NothingGivesUpAfter1000PollsAnd1000Pauses", {}, 8, false, "", 1000, 1000, 0},
                    ReadCase{"TooFewGivesUpAfterTheWholeBudget", {{2, "02 85"}}, 8, false, "", 1000, 1000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommFakeTest, ReadKeepsPollingThroughFailedReadsAndRecordsTheLastError) {
  // A byte is waiting, but each read of it fails; the loop carries on as if nothing had come and
  // uses up its 1000 polls.
  fake.failReads = true;
  fake.errorCode = 1117;
  fake.Arrive(0, Hex("04"));
  std::uint8_t byte;
  EXPECT_FALSE(port.Read(&byte, 1));
  EXPECT_EQ(fake.polls, 1000);
  EXPECT_EQ(port.m_dwLastError, 1117u);
}

TEST_F(CommFakeTest, ReadSurvivesAFailingStatusQuery) {
  fake.failClearErrors = true;
  std::uint8_t byte;
  EXPECT_FALSE(port.Read(&byte, 1));
  // No early exit: a failed status query costs a pause just as an empty queue does.
  EXPECT_EQ(fake.pauses, 1000);
}

struct ChunkCase {
  const char* name;
  std::uint32_t count;
  // The exact log, so the order counts as well as the sizes: 25 bytes make 16 and 9, each followed
  // by its own sleep, the last one included. Zero bytes succeed with no call at all.
  Strings calls;
};

// Test output names the case, not its bytes.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class WriteChunkedTest : public CommFakeTest, public testing::WithParamInterface<ChunkCase> {};

TEST_P(WriteChunkedTest, PiecesOf16EachFollowedBy10Ms) {
  const auto& c = GetParam();
  const Bytes run(c.count, 0xAB);
  EXPECT_TRUE(WriteChunked(port, run.data(), c.count));
  EXPECT_EQ(fake.calls, c.calls);
  std::size_t total = 0;
  for (const auto& w : fake.writes) total += w.size();
  EXPECT_EQ(total, c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WriteChunkedTest,
    testing::Values(ChunkCase{"Zero", 0, {}}, ChunkCase{"Seven", 7, {"write 7", "sleep 10"}},
                    ChunkCase{"Sixteen", 16, {"write 16", "sleep 10"}},
                    ChunkCase{"Seventeen", 17, {"write 16", "sleep 10", "write 1", "sleep 10"}},
                    ChunkCase{"TwentyFive", 25, {"write 16", "sleep 10", "write 9", "sleep 10"}},
                    ChunkCase{"ThirtyTwo", 32, {"write 16", "sleep 10", "write 16", "sleep 10"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommFakeTest, WriteChunkedStopsAtAFailedPieceWithoutPausing) {
  // 40 bytes would go as 16, 16 and 8. The second write is logged though it fails, and nothing
  // follows it: no sleep, no third piece.
  fake.failWriteCall = 2;
  fake.errorCode = 31;
  const Bytes run(40, 0x11);
  EXPECT_FALSE(WriteChunked(port, run.data(), 40));
  EXPECT_EQ(fake.calls, (Strings{"write 16", "sleep 10", "write 16"}));
  EXPECT_EQ(port.m_dwLastError, 31u);
}

// Unlike WriteChunked, Write does not split: the 25 bytes reach the platform as one piece.
TEST_F(CommFakeTest, WriteSendsTheWholeRunInOneCallAndReportsFailure) {
  const Bytes frame = Hex("02 96 01 94 06 00 01 01 00 06 00 02 02 00 06 00 40 03 00 06 00 80 04 00 F0");
  std::uint32_t written = 0;
  EXPECT_TRUE(port.Write(frame.data(), 25, written));
  EXPECT_EQ(written, 25u);
  EXPECT_EQ(fake.writes, std::vector<Bytes>{frame});
  fake.failAllWrites = true;
  fake.errorCode = 22;
  EXPECT_FALSE(port.Write(frame.data(), 25, written));
  EXPECT_EQ(port.m_dwLastError, 22u);
}

TEST_F(CommFakeTest, PurgeEmptiesTheInputAndReportsFailure) {
  fake.Arrive(0, Hex("04 05"));
  EXPECT_TRUE(port.Purge());
  EXPECT_TRUE(fake.input.empty());
  fake.failPurge = true;
  fake.errorCode = 9;
  EXPECT_FALSE(port.Purge());
  EXPECT_EQ(port.m_dwLastError, 9u);
}

TEST(CommOpen, MissingDeviceFailsAndLeavesThePortClosed) {
  FakeSerialPlatform fake;
  // Only COM1 exists for this fake. The test sets no errorCode, so the 2 expected below is the
  // fake's own answer to an unknown name.
  fake.devices = {"\\\\.\\COM1"};
  TAVO_WindowsComm port(fake);
  EXPECT_FALSE(port.Open("\\\\.\\COM7"));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.m_dwLastError, 2u);
}

TEST(CommOpen, DeviceHeldByAnotherProgramFails) {
  FakeSerialPlatform fake;
  fake.busy = {"\\\\.\\COM1"};
  TAVO_WindowsComm port(fake);
  EXPECT_FALSE(port.Open("\\\\.\\COM1"));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_NE(port.m_dwLastError, 0u);
}

TEST(CommOpen, OpenGivesDefaultSettingsQueuesAndPurge) {
  FakeSerialPlatform fake;
  TAVO_WindowsComm port(fake);
  ASSERT_TRUE(port.Open("\\\\.\\COM1"));
  // The line is read before it is set, so that settings Open does not change can be written back
  // as they were. Opening leaves 9600 baud; ApplyLineSettings raises it afterwards.
  EXPECT_EQ(fake.calls, (Strings{"open \\\\.\\COM1", "get-line", "set-line 9600", "queues 1024 1024", "purge 15"}));
  EXPECT_EQ(fake.line.dataBits, 8);
  EXPECT_EQ(fake.line.parity, LineParity::None);
  EXPECT_EQ(fake.line.stopBits, LineStopBits::One);
  EXPECT_TRUE(fake.line.binaryMode);
}

TEST(CommOpen, OpenSucceedsWhenSettingsQueuesAndPurgeFail) {
  FakeSerialPlatform fake;
  // None of these steps decides the result: once the device itself has opened, their failures are
  // just recorded.
  fake.failGetLineSettings = fake.failSetLineSettings = fake.failQueueSizes = fake.failPurge = true;
  fake.errorCode = 87;
  TAVO_WindowsComm port(fake);
  EXPECT_TRUE(port.Open("\\\\.\\COM1"));
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.m_dwLastError, 87u);
}

TEST(CommOpen, OpenOnAnOpenPortClosesTheOldHandleFirst) {
  FakeSerialPlatform fake;
  TAVO_WindowsComm port(fake);
  ASSERT_TRUE(port.Open("\\\\.\\COM1"));
  fake.calls.clear();
  ASSERT_TRUE(port.Open("\\\\.\\COM2"));
  ASSERT_GE(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[0], "close");
  EXPECT_EQ(fake.calls[1], "open \\\\.\\COM2");
}

TEST(CommOpen, DestroyingAnOpenPortClosesTheDevice) {
  FakeSerialPlatform fake;
  {
    // The inner scope ends the port while the fake lives on to be examined.
    TAVO_WindowsComm port(fake);
    ASSERT_TRUE(port.Open("\\\\.\\COM1"));
  }
  EXPECT_EQ(fake.openHandle, kNoPort);
  EXPECT_EQ(fake.calls.back(), "close");
}

TEST(CommOpen, CloseOnAClosedPortDoesNothing) {
  FakeSerialPlatform fake;
  TAVO_WindowsComm port(fake);
  port.Close();
  EXPECT_TRUE(fake.calls.empty());
}

TEST(CommOpen, OperationsOnAClosedPortFailOnTheInvalidHandle) {
  FakeSerialPlatform fake;
  TAVO_WindowsComm port(fake);
  std::uint32_t written = 0;
  const Bytes frame = Hex("02 84 01 82 02 01 F6");
  EXPECT_FALSE(port.Purge());
  EXPECT_FALSE(port.Write(frame.data(), 7, written));
  EXPECT_FALSE(WriteChunked(port, frame.data(), 7));
  std::uint8_t byte;
  EXPECT_FALSE(port.Read(&byte, 1));
  // Unlike a bad argument, a closed port is not refused at once: Read spends its full budget of
  // 1000 pauses before it returns false.
  EXPECT_EQ(fake.pauses, 1000);
}

TEST(ApplyLineSettings, Sets38400EightNoneOneBinary) {
  FakeSerialPlatform fake;
  TAVO_WindowsComm port(fake);
  ASSERT_TRUE(port.Open("\\\\.\\COM1"));
  fake.calls.clear();
  EXPECT_TRUE(ApplyLineSettings(port));
  EXPECT_EQ(fake.calls, (Strings{"purge 15", "mask 1", "get-line", "set-line 38400"}));
  EXPECT_EQ(fake.line.baudRate, 38400u);
  EXPECT_EQ(fake.line.dataBits, 8);
  EXPECT_EQ(fake.line.parity, LineParity::None);
  EXPECT_EQ(fake.line.stopBits, LineStopBits::One);
  EXPECT_TRUE(fake.line.binaryMode);
}

TEST(ApplyLineSettings, PurgeAndMaskFailuresAreOnlyRecorded) {
  FakeSerialPlatform fake;
  TAVO_WindowsComm port(fake);
  ASSERT_TRUE(port.Open("\\\\.\\COM1"));
  // Set after Open, which purges too, so the 50 recorded below comes from ApplyLineSettings.
  // Neither failure changes its result.
  fake.failPurge = fake.failEventMask = true;
  fake.errorCode = 50;
  EXPECT_TRUE(ApplyLineSettings(port));
  EXPECT_EQ(port.m_dwLastError, 50u);
}

TEST(ApplyLineSettings, RefusedSettingsReturnFalseAndLeaveThePortOpen) {
  FakeSerialPlatform fake;
  TAVO_WindowsComm port(fake);
  ASSERT_TRUE(port.Open("\\\\.\\COM1"));
  fake.failSetLineSettings = true;
  fake.errorCode = 87;
  EXPECT_FALSE(ApplyLineSettings(port));
  // After the false the caller still holds an open port, to be closed by Close or by the
  // destructor.
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.m_dwLastError, 87u);
}

}  // namespace
