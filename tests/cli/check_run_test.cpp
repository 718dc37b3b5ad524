// `m2100ctl check` run in the test's own process on the fake line, with a
// simulated switcher behind it whose answers a test can bend: stops that
// land at a chosen exchange, lock reports with bits the console never sets,
// bytes that come late behind a reply.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "cli/check_command.h"
#include "platform/exit_status.h"
#include "protocol/frame.h"
#include "protocol/requests.h"
#include "sim/switcher.h"
#include "tests/support/fakes/fake_serial_platform.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A switcher on the fake line: whole frames, however written, answered by
// the simulator's switcher; `bend` may change an answer, or act on a frame.
class SwitcherLine : public FakeSerialPlatform {
 public:
  explicit SwitcherLine(const SwitcherState& start) : switcher_(start) {
    responder = [this](const Bytes& run) {
      pending_.insert(pending_.end(), run.begin(), run.end());
      if (pending_.size() < 2 || pending_.size() < static_cast<std::size_t>(pending_[1] & 0x7F) + 3u) return Bytes{};
      const Bytes frame = pending_;
      pending_.clear();
      Bytes answer = switcher_.Answer(frame);
      if (bend) bend(frame, answer);
      return answer;
    };
  }

  // Bytes that the line's status query does not count until it has been
  // asked `polls` more times: a driver that hands on bytes late.
  void ArriveLate(const Bytes& bytes, int polls) {
    late_ = bytes;
    latePolls_ = polls;
  }

  bool ClearErrors(PortHandle h, std::uint32_t& bytesWaiting) override {
    if (latePolls_ == 0) input.insert(input.end(), late_.begin(), late_.end());
    if (latePolls_ >= 0) --latePolls_;
    return FakeSerialPlatform::ClearErrors(h, bytesWaiting);
  }
  // Real pauses, so that the check's wait behind a reply takes the polls it
  // takes on a line.
  void PollPause(PortHandle h, std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    FakeSerialPlatform::PollPause(h, ms);
  }

  SwitcherState State() const { return switcher_.State(); }
  std::function<void(const Bytes& frame, Bytes& answer)> bend;

 private:
  Switcher switcher_;
  Bytes pending_;
  Bytes late_;
  int latePolls_ = -1;
};

SwitcherState Start() {
  SwitcherState s;
  const std::uint8_t sources[4] = {5, 6, 7, 8};
  for (int d = 0; d < 4; ++d) s.source[d] = sources[d];
  s.bypass = 1;
  s.locked[1] = true;
  return s;
}

bool SameState(const SwitcherState& a, const SwitcherState& b) {
  for (int d = 0; d < 4; ++d) {
    if (a.source[d] != b.source[d] || a.locked[d] != b.locked[d]) return false;
  }
  return a.bypass == b.bypass;
}

struct CheckOutcome {
  int status;
  std::string out, err;
};

CheckOutcome RunCheck(SwitcherLine& line, bool write, int repeat, const StopSignals& stop = {}) {
  PortRunOptions run;
  run.port = "/dev/fake-switcher";
  run.noLog = true;
  CheckCommandOptions options;
  options.repeat = repeat;
  options.write = write;
  options.latencyLimitMs = 60000;  // the fake's timing is nothing to judge
  std::ostringstream out, err;
  const int status = RunCheckCommand(run, options, line, out, err, false, stop);
  return {status, out.str(), err.str()};
}

// The table's line for a check.
std::string Row(const std::string& table, const std::string& name) {
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + "  ", 0) == 0) return line;
  }
  return "";
}

bool IsFrame(const Bytes& frame, const Request& request) { return frame == request.frame; }

// A stop that comes once the checks are over and the switcher is being put
// back (here: as the restore reads the state) is the first stop: the
// restore goes on, and only a second stop would end it.
TEST(CheckStops, AFirstStopThatComesDuringTheRestoreDoesNotEndIt) {
  SwitcherLine line(Start());
  const SwitcherState before = line.State();
  int stops = 0, cancelAll = 0;
  line.bend = [&](const Bytes& frame, Bytes&) {
    // The pass's last Cancel All Lock, then the restore's first Get All.
    if (IsFrame(frame, REQ_CANCEL_ALL_LOCKS())) ++cancelAll;
    if (cancelAll == 2 && IsFrame(frame, REQ_GET_CROSSPOINT(DEST_ALL)) && stops == 0) stops = 1;
  };
  StopSignals stop;
  stop.first = [&] { return stops > 0 ? 2 : 0; };
  stop.count = [&] { return stops; };
  const CheckOutcome r = RunCheck(line, true, 1, stop);
  EXPECT_EQ(stops, 1) << r.out;
  EXPECT_EQ(r.status, 128 + 2) << r.out << r.err;
  EXPECT_NE(Row(r.out, "State restored").find("PASS"), std::string::npos) << r.out;
  EXPECT_TRUE(SameState(line.State(), before)) << r.out;
}

// Two stops: the second ends the restore too, and the status says the
// switcher was not put back, and the row why.
TEST(CheckStops, ASecondStopEndsTheRestoreAndTheStatusSaysSo) {
  SwitcherLine line(Start());
  int stops = 0;
  line.bend = [&](const Bytes& frame, Bytes&) {
    // Set All Lock comes once the sets have changed the switcher.
    if (IsFrame(frame, REQ_SET_ALL_LOCKS()) && stops == 0) stops = 2;
  };
  StopSignals stop;
  stop.first = [&] { return stops > 0 ? 2 : 0; };
  stop.count = [&] { return stops; };
  const CheckOutcome r = RunCheck(line, true, 3, stop);
  EXPECT_EQ(r.status, EXIT_NOT_RESTORED) << r.out << r.err;
  const std::string row = Row(r.out, "State restored");
  EXPECT_NE(row.find("FAIL"), std::string::npos) << r.out;
  EXPECT_NE(row.find("stopped before the state was put back"), std::string::npos) << row;
  EXPECT_EQ(row.find("not run"), std::string::npos) << row;
  EXPECT_EQ(row.find("could not read"), std::string::npos) << row;
}

// A lock report may carry bits beside the four destinations' (the decoder
// takes them); they are nothing the console set, and nothing to put back.
TEST(CheckRestore, ComparesTheFourDestinationsLockBitsOnly) {
  SwitcherLine line(Start());
  const SwitcherState before = line.State();
  // A bit of the switcher's own, on until the first set request.
  bool other = true;
  line.bend = [&](const Bytes& frame, Bytes& answer) {
    if (frame.size() > 2 && frame[2] == TYPE_SET) other = false;
    if (!IsFrame(frame, REQ_GET_DEST_LOCKS()) || answer.size() != REPLY_LEN_DEST_LOCK) return;
    answer = BuildFrame(TYPE_REPLY, {CMD_GET_DEST_LOCKS, static_cast<std::uint8_t>(answer[5] | (other ? 0x04 : 0))});
  };
  const CheckOutcome r = RunCheck(line, true, 1);
  EXPECT_NE(Row(r.out, "State restored").find("PASS"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, EXIT_OK) << r.out << r.err;
  EXPECT_TRUE(SameState(line.State(), before));
}

// Bytes that come after the check's wait behind a reply, and that the next
// exchange finds on the line, count against the exchange they followed.
TEST(CheckLateBytes, BytesTheNextExchangeFindsCountAgainstTheOneBefore) {
  SwitcherLine line(Start());
  line.bend = [&](const Bytes& frame, Bytes&) {
    // Uncounted by the reply's read and the two polls of the wait behind
    // it; there when the next exchange looks.
    if (IsFrame(frame, REQ_GET_BYPASS())) line.ArriveLate({0xFF, 0xFE}, 3);
  };
  const CheckOutcome r = RunCheck(line, false, 2);
  const std::string bypass = Row(r.out, "Bypass Get");
  EXPECT_NE(bypass.find("FAIL"), std::string::npos) << r.out;
  EXPECT_NE(bypass.find("2 bytes late after the reply: FF FE (2 of 2)"), std::string::npos) << bypass;
  EXPECT_NE(Row(r.out, "Dest Lock Get ALL").find("PASS"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, EXIT_FAILED);
}

}  // namespace
