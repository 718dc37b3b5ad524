// The layer that lets a window handle its events while its operation waits
// on the line: where the pauses are cut, when the window is handed its
// events, and that nothing else is touched. Time is the fake line's: what
// its pauses and sleeps add up to.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "serial/comm.h"
#include "tests/support/fakes/fake_serial_platform.h"
#include "ui/pumping_serial_platform.h"

namespace {

// A fake line whose sleeps take time too.
class TimedFake : public FakeSerialPlatform {
 public:
  void Sleep(std::uint32_t ms) override {
    FakeSerialPlatform::Sleep(ms);
    sleptMs += ms;
  }
  std::int64_t sleptMs = 0;
};

struct PumpFixture : ::testing::Test {
  TimedFake fake;
  std::int64_t idleMs = 0;              // time that passed outside the line's pauses
  std::vector<std::int64_t> dispatchedAtMs;
  int dispatchesLeft = -1;              // the window closes at this dispatch; -1: never
  std::int64_t Now() const { return idleMs + fake.pausedMs + fake.sleptMs; }
  PumpingSerialPlatform pumping{fake,
                                [this] {
                                  dispatchedAtMs.push_back(Now());
                                  fake.calls.push_back("dispatch");
                                  return dispatchesLeft < 0 || --dispatchesLeft > 0;
                                },
                                [this] { return Now(); }};
  void SetUp() override { pumping.OperationStarts(); }
};

struct PauseCase {
  const char* name;
  std::uint32_t ms;
  int dispatchesLeft;
  std::vector<std::int64_t> dispatchedAtMs;
  std::uint32_t pausedMs;
};
void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

class PollPauseInSlices : public PumpFixture, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PollPauseInSlices, HandsTheWindowItsEventsWhenTheyAreDue) {
  dispatchesLeft = GetParam().dispatchesLeft;
  pumping.PollPause(fake.openHandle, GetParam().ms);
  EXPECT_EQ(dispatchedAtMs, GetParam().dispatchedAtMs);
  EXPECT_EQ(fake.pausedMs, GetParam().pausedMs);
  EXPECT_GE(fake.pauses, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, PollPauseInSlices,
    ::testing::Values(PauseCase{"ReadPollWithinTheInterval", 5, -1, {}, 5},
                      PauseCase{"Zero", 0, -1, {}, 0},
                      PauseCase{"SlicedAtTheInterval", 25, -1, {20}, 25},
                      PauseCase{"Long", 45, -1, {20, 40}, 45},
                      PauseCase{"WindowClosingEndsIt", 65, 1, {20}, 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PumpFixture, SleepIsCutTheSameWay) {
  pumping.Sleep(45);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"sleep 10", "sleep 10", "dispatch", "sleep 10", "sleep 10",
                                                  "dispatch", "sleep 5"}));
}

// The interval counts from the operation's start, not from the window's
// last turn before it: an exchange that ends within it hands over nothing.
TEST_F(PumpFixture, AnOperationStartsItsOwnInterval) {
  idleMs = 60000;  // a minute since the last operation
  pumping.OperationStarts();
  pumping.PollPause(fake.openHandle, 5);
  pumping.PollPause(fake.openHandle, 5);
  EXPECT_TRUE(dispatchedAtMs.empty());
}

// A silent line: the read waits out its budget, and the window has its
// events every interval of it.
TEST_F(PumpFixture, ASilentReadHandsTheWindowItsEventsThroughout) {
  TAVO_WindowsComm port(pumping);
  ASSERT_TRUE(port.Open("/dev/ttyS0"));
  std::uint8_t reply[8];
  EXPECT_FALSE(port.Read(reply, sizeof reply));
  ASSERT_EQ(fake.pausedMs, READ_BUDGET_MS);
  ASSERT_EQ(dispatchedAtMs.size(), static_cast<std::size_t>(READ_BUDGET_MS / PUMP_INTERVAL_MS));
  std::int64_t last = 0;
  for (std::int64_t at : dispatchedAtMs) {
    EXPECT_LE(at - last, PUMP_INTERVAL_MS);
    last = at;
  }
}

// The transfers go through untouched, with no dispatch between them: an
// answered exchange hands the window nothing.
TEST_F(PumpFixture, AnAnsweredExchangePassesThroughWithoutDispatching) {
  fake.responder = [](const FakeSerialPlatform::Bytes&) { return FakeSerialPlatform::Bytes{0xAA, 0xBB}; };
  TAVO_WindowsComm port(pumping);
  ASSERT_TRUE(port.Open("/dev/ttyS0"));
  const std::uint8_t frame[3] = {1, 2, 3};
  std::uint32_t written = 0;
  ASSERT_TRUE(port.Write(frame, sizeof frame, written));
  std::uint8_t reply[2] = {};
  ASSERT_TRUE(port.Read(reply, sizeof reply));
  EXPECT_EQ(reply[0], 0xAA);
  EXPECT_EQ(reply[1], 0xBB);
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(dispatchedAtMs.empty());
  EXPECT_EQ(fake.opened, std::vector<std::string>{"/dev/ttyS0"});
}

}  // namespace
