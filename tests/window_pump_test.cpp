// The layer that lets a window handle its events while its operation waits
// on the line: where the pauses are cut, when the window is handed its
// events, and that nothing else is touched.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "serial/comm.h"
#include "tests/fakes/fake_serial_platform.h"
#include "ui/pumping_serial_platform.h"

namespace {

struct PumpFixture : ::testing::Test {
  FakeSerialPlatform fake;
  std::vector<std::uint32_t> dispatchedAtMs;  // the inner layer's paused time at each dispatch
  int dispatchesLeft = -1;                    // the window closes after this many; -1: never
  PumpingSerialPlatform pumping{fake, [this] {
                                  dispatchedAtMs.push_back(fake.pausedMs);
                                  fake.calls.push_back("dispatch");
                                  return dispatchesLeft < 0 || --dispatchesLeft > 0;
                                }};
};

struct PauseCase {
  const char* name;
  std::uint32_t ms;
  int dispatchesLeft;
  std::vector<std::uint32_t> dispatchedAtMs;
};
void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

class PollPauseInSlices : public PumpFixture, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PollPauseInSlices, HandsTheWindowItsEventsAfterEachSlice) {
  dispatchesLeft = GetParam().dispatchesLeft;
  pumping.PollPause(fake.openHandle, GetParam().ms);
  EXPECT_EQ(dispatchedAtMs, GetParam().dispatchedAtMs);
  EXPECT_EQ(fake.pausedMs, GetParam().dispatchedAtMs.back());
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, PollPauseInSlices,
    ::testing::Values(PauseCase{"ReadPoll", 5, -1, {5}}, PauseCase{"OneSlice", 10, -1, {10}},
                      PauseCase{"Long", 25, -1, {10, 20, 25}},
                      PauseCase{"Zero", 0, -1, {0}},
                      PauseCase{"WindowClosingEndsIt", 45, 2, {10, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PumpFixture, SleepIsCutTheSameWay) {
  pumping.Sleep(25);
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"sleep 10", "dispatch", "sleep 10", "dispatch", "sleep 5", "dispatch"}));
}

// A silent line: the read waits out its budget, and the window has its
// events after every pause of it, never a pause more than a slice away.
TEST_F(PumpFixture, ASilentReadHandsTheWindowItsEventsThroughout) {
  TAVO_WindowsComm port(pumping);
  ASSERT_TRUE(port.Open("/dev/ttyS0"));
  std::uint8_t reply[8];
  EXPECT_FALSE(port.Read(reply, sizeof reply));
  ASSERT_EQ(fake.pausedMs, READ_BUDGET_MS);
  ASSERT_EQ(dispatchedAtMs.size(), static_cast<std::size_t>(fake.pauses));
  std::uint32_t last = 0;
  for (std::uint32_t at : dispatchedAtMs) {
    EXPECT_LE(at - last, PUMP_SLICE_MS);
    last = at;
  }
}

// The transfers go through untouched, with no dispatch between them: the
// window handles nothing while bytes move.
TEST_F(PumpFixture, TransfersPassThroughWithoutDispatching) {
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
