// The service's line owner on the fake line: the reasons its state gives,
// the system's console left alone, commands answered at once while the
// line is down, and every command answered within its time while an
// exchange holds the line. A gate on the fake holds the worker inside an
// open or a write for as long as a test needs, as a slow device or a
// silent switcher holds it on a real line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/messages.h"
#include "protocol/requests.h"
#include "service/core/line_owner.h"
#include "tests/support/fakes/fake_serial_platform.h"
#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = FakeSerialPlatform::Bytes;

constexpr auto kEventWait = std::chrono::seconds(15);

long long Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// The fake line, where the chosen open and write calls (counted from 1)
// wait at a gate until the test opens it.
class GatedLine : public FakeSerialPlatform {
 public:
  std::vector<int> holdOpens;
  std::vector<int> holdWrites;
  // How long each write takes: a slow line, or a switcher slow to take a
  // request. Changed while the worker writes (the reads at start go on
  // after the line is up).
  std::atomic<std::chrono::milliseconds> writeTime{std::chrono::milliseconds(0)};

  // Waits until `count` calls in all have come to the gate.
  bool WaitUntilHeld(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kEventWait, [&] { return held_ >= count; });
  }
  // Lets the first `count` calls that come to the gate go on.
  void Release(int count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = std::max(released_, count);
    changed_.notify_all();
  }
  // Lets every call, held or to come, go on.
  void Open() { Release(INT_MAX); }

  PortHandle OpenExclusive(const std::string& path) override {
    if (Has(holdOpens, ++opens_)) Hold();
    return FakeSerialPlatform::OpenExclusive(path);
  }
  bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) override {
    if (Has(holdWrites, ++writes_)) Hold();
    std::this_thread::sleep_for(writeTime.load());
    return FakeSerialPlatform::Write(h, bytes, count, written);
  }

 private:
  static bool Has(const std::vector<int>& calls, int call) {
    for (const int c : calls) {
      if (c == call) return true;
    }
    return false;
  }
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int number = ++held_;
    changed_.notify_all();
    changed_.wait_for(lock, kEventWait, [&] { return released_ >= number; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  int released_ = 0;
  int opens_ = 0;
  int writes_ = 0;
};

// Opens the gate as the test ends, before the owner's stop joins a worker
// that may still be held there.
struct OpenAtEnd {
  GatedLine& line;
  ~OpenAtEnd() { line.Open(); }
};

class StateRecord : public LineListener {
 public:
  void OnState(const SwitcherState& state) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    last_ = state;
    changed_.notify_all();
  }
  void OnExchange(const ServiceTraffic&) override {}

  // Waits until the newest state meets `wanted`; that state, or nothing.
  std::optional<SwitcherState> WaitFor(const std::function<bool(const SwitcherState&)>& wanted) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kEventWait, [&] { return last_ && wanted(*last_); })) return std::nullopt;
    return last_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<SwitcherState> last_;
};

bool LineIs(const SwitcherState& s, LineCondition condition) { return s.line == condition; }

// One command's answer: what, when, on which thread, how many times. What
// Done records outlives the record, for an owner stopped after it.
class AnswerRecord {
 public:
  std::function<void(const CommandResult&)> Done() {
    return [shared = shared_](const CommandResult& result) {
      const std::lock_guard<std::mutex> lock(shared->mutex);
      shared->result = result;
      shared->at = Clock::now();
      shared->thread = std::this_thread::get_id();
      ++shared->calls;
      shared->changed.notify_all();
    };
  }
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [&] { return shared_->calls > 0; });
  }
  bool Answered() { return Calls() > 0; }
  CommandResult Result() {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->result;
  }
  Clock::time_point At() {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->at;
  }
  std::thread::id Thread() {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->thread;
  }
  int Calls() {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->calls;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    CommandResult result;
    Clock::time_point at;
    std::thread::id thread;
    int calls = 0;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

Command Crosspoint(int dest, int source) {
  Command c;
  c.kind = CommandKind::Crosspoint;
  c.dest = dest;
  c.channels[dest] = source;
  c.client = "test";
  return c;
}

Command Bypass(bool on) {
  Command c;
  c.kind = CommandKind::Bypass;
  c.on = on;
  c.client = "test";
  return c;
}

Command Refresh() {
  Command c;
  c.kind = CommandKind::Refresh;
  c.client = "test";
  return c;
}

// A switcher on the fake line that answers each whole request at once:
// ACK_BYTE for a set, and for the four reads the worked reports (PGM 5,
// PST 9, AUX1 12, AUX2 18; bypass on; every lock; Aux1 attached), each
// destination's own Get with its one crosspoint.
void AnswerAsASwitcher(FakeSerialPlatform& line) {
  line.responder = [](const Bytes& request) {
    struct Report {
      const char* request;
      const char* report;
    };
    static const Report kReports[] = {
        {"02 85 02 83 06 00 00 F0", "02 96 03 94 06 00 01 05 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 CC"},
        {"02 83 02 81 51 A9", "02 85 03 83 51 01 00 A3"},
        {"02 83 02 81 52 A8", "02 84 03 82 52 C3 E2"},
        {"02 83 02 81 53 A7", "02 85 03 83 53 01 00 A1"},
        {"02 85 02 83 06 00 01 EF", "02 87 03 85 06 00 01 05 00 E5"},
        {"02 85 02 83 06 00 02 EE", "02 87 03 85 06 00 02 09 00 E0"},
        {"02 85 02 83 06 00 03 ED", "02 87 03 85 06 00 40 0C 00 9F"},
        {"02 85 02 83 06 00 04 EC", "02 87 03 85 06 00 80 12 00 59"},
    };
    for (const Report& r : kReports) {
      if (request == Hex(r.request)) return Hex(r.report);
    }
    return Bytes{0x04};
  };
}

LineOwnerOptions Options(const std::string& port, const std::string& folder) {
  LineOwnerOptions o;
  o.port = port;
  o.pollMs = 0;
  o.noLog = true;
  // No system console of the machine's own: a fake list, empty.
  o.consoles.sys = folder + "/sys";
  o.consoles.dev = folder + "/dev";
  return o;
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// --- The reasons the state gives ---

struct ReasonCase {
  const char* name;
  bool viaComName;  // --port COM7, M2100_COM7 naming the device
  bool missing;     // the device does not exist
  int failWrite;    // the write call that fails (0: none)
  bool failReads;
  std::uint32_t error;
  const char* reason;  // after the line's name: "cannot open NAME: " + reason, or "lost NAME: " + reason
};

const ReasonCase kReasonCases[] = {
    {"a_com_name_that_cannot_be_opened", true, true, 0, false, 0, "cannot open"},
    {"a_path_that_cannot_be_opened", false, true, 0, false, 0, "cannot open"},
    {"a_write_that_timed_out", true, false, 1, false, ETIMEDOUT, "write timed out"},
    {"a_write_that_failed", false, false, 1, false, EIO, "write failed: fake error 5"},
    {"a_read_that_failed", true, false, 0, true, EIO, "read failed: fake error 5"},
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class LineReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(LineReasonTest, NamesTheDeviceAndWhatFailed) {
  const ReasonCase& c = GetParam();
  TempDir dir;
  const std::string device = dir.Path() + "/ttyX";
  setenv("M2100_COM7", device.c_str(), 1);
  FakeSerialPlatform fake;
  if (c.missing) fake.devices = {dir.Path() + "/another"};
  fake.failWriteCall = c.failWrite;
  fake.failReads = c.failReads;
  if (c.error != 0) fake.errorCode = c.error == EIO ? 5 : c.error;
  StateRecord states;
  LineOwner owner(Options(c.viaComName ? "COM7" : device, dir.Path()), fake, states);
  owner.Start();
  const auto down = states.WaitFor([](const SwitcherState& s) { return s.reason != "not opened yet"; });
  owner.Stop();
  unsetenv("M2100_COM7");
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->line, LineCondition::Down);
  const std::string name = c.viaComName ? device + " (COM7)" : device;
  if (c.missing) {
    EXPECT_EQ(down->reason.rfind("cannot open " + name + ": ", 0), 0u) << down->reason;
  } else {
    EXPECT_EQ(down->reason, "lost " + name + ": " + c.reason);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LineReasonTest, ::testing::ValuesIn(kReasonCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The system's console ---

struct ConsoleCase {
  const char* name;
  const char* port;  // under the fake root
  bool console;
};

const ConsoleCase kConsoleCases[] = {
    {"the_serial_console_the_kernel_lists", "/dev/ttyS0", true},
    {"a_link_to_it", "/by-path/serial", true},
    {"the_console_device_itself", "/dev/console", true},
    {"another_serial_port", "/dev/ttyS1", false},
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class SystemConsoleLineTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(SystemConsoleLineTest, IsNeverOpened) {
  const ConsoleCase& c = GetParam();
  TempDir dir;
  const std::string root = dir.Path();
  ASSERT_EQ(system(("mkdir -p " + root + "/sys/class/tty/console " + root + "/dev " + root + "/by-path").c_str()),
            0);
  WriteFile(root + "/sys/class/tty/console/active", "tty0 ttyS0\n");
  for (const char* device : {"/dev/ttyS0", "/dev/ttyS1", "/dev/tty0", "/dev/console"}) WriteFile(root + device, "");
  ASSERT_EQ(symlink((root + "/dev/ttyS0").c_str(), (root + "/by-path/serial").c_str()), 0);

  FakeSerialPlatform fake;
  StateRecord states;
  const std::string port = root + c.port;
  LineOwner owner(Options(port, root), fake, states);
  owner.Start();
  const auto state = states.WaitFor([](const SwitcherState& s) { return s.reason != "not opened yet"; });
  owner.Stop();
  ASSERT_TRUE(state.has_value());
  bool opened = false;
  for (const std::string& call : fake.calls) opened = opened || call.rfind("open ", 0) == 0;
  if (c.console) {
    EXPECT_FALSE(opened);
    EXPECT_EQ(state->line, LineCondition::Down);
    EXPECT_EQ(state->reason, port + " is the system's console; not opened");
  } else {
    EXPECT_TRUE(opened);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemConsoleLineTest, ::testing::ValuesIn(kConsoleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Commands while the line is down ---

struct DownCase {
  const char* name;
  std::vector<int> holdOpens;
  std::vector<int> holdWrites;
  int failWrite;
  int held;  // calls held at the gate when the commands come
};

const DownCase kDownCases[] = {
    {"while_the_port_opens", {1}, {}, 0, 1},
    {"while_the_first_read_of_an_opened_line_waits", {}, {1}, 0, 1},
    // The first read's write fails: the line is lost, and opened again.
    {"while_a_lost_line_is_reopened", {2}, {}, 1, 1},
};

void PrintTo(const DownCase& c, std::ostream* os) { *os << c.name; }

class DownLineTest : public ::testing::TestWithParam<DownCase> {};

TEST_P(DownLineTest, EveryCommandIsAnsweredBeforeItsSubmitReturns) {
  const DownCase& c = GetParam();
  TempDir dir;
  GatedLine line;
  line.holdOpens = c.holdOpens;
  line.holdWrites = c.holdWrites;
  line.failWriteCall = c.failWrite;
  StateRecord states;
  LineOwner owner(Options(dir.Path() + "/line", dir.Path()), line, states);
  const OpenAtEnd openAtEnd{line};
  owner.Start();
  ASSERT_TRUE(line.WaitUntilHeld(c.held));
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    AnswerRecord answer;
    owner.Submit(Crosspoint(0, 1 + i % 18), answer.Done());
    ASSERT_TRUE(answer.Answered());
    EXPECT_EQ(answer.Calls(), 1);
    EXPECT_EQ(answer.Thread(), std::this_thread::get_id());
    EXPECT_EQ(answer.Result().status, CommandStatus::LineDown);
    EXPECT_EQ(answer.Result().message.rfind("the line is down: ", 0), 0u) << answer.Result().message;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DownLineTest, ::testing::ValuesIn(kDownCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A command waiting behind an exchange whose write stalls is answered as
// the line is lost, not after its reopening; the command on the line gets
// the console's own message for the failed write, with why.
TEST(LineOwnerTest, CommandsWaitingWhenTheLineIsLostAreAnsweredBeforeItReopens) {
  TempDir dir;
  GatedLine line;
  // Write 1, the first read at start, gets no reply (the fake answers
  // nothing): the line is silent, not down, and commands wait for it.
  line.holdWrites = {2};
  line.failWriteCall = 2;
  line.errorCode = ETIMEDOUT;
  line.holdOpens = {2};
  StateRecord states;
  LineOwner owner(Options(dir.Path() + "/line", dir.Path()), line, states);
  const OpenAtEnd openAtEnd{line};
  owner.Start();
  ASSERT_TRUE(states.WaitFor([](const SwitcherState& s) { return LineIs(s, LineCondition::NoReply); }));
  AnswerRecord onTheLine, waiting;
  owner.Submit(Bypass(true), onTheLine.Done());
  ASSERT_TRUE(line.WaitUntilHeld(1));
  owner.Submit(Crosspoint(1, 4), waiting.Done());
  EXPECT_FALSE(waiting.Answered());
  line.Release(1);  // the write fails now; the reopening then waits at open 2
  ASSERT_TRUE(onTheLine.Wait(kEventWait));
  ASSERT_TRUE(line.WaitUntilHeld(2));
  EXPECT_EQ(onTheLine.Result().status, CommandStatus::LineDown);
  EXPECT_EQ(onTheLine.Result().message, std::string(MSG_WRITE_FAILED) + " (write timed out)");
  ASSERT_TRUE(waiting.Wait(std::chrono::seconds(5)));
  EXPECT_EQ(waiting.Result().status, CommandStatus::LineDown);
}

// --- Every command answered within its time ---

// The worker is held inside the read-back of a set the switcher
// acknowledged (as a silent switcher holds it for the read's 5 s, or a slow
// one for longer). At 6 s the set is answered with its outcome, and the
// command behind it with 504, unsent; that command is never sent after.
TEST(LineOwnerTest, EveryCommandIsAnsweredWithinSixSecondsAndOneAnsweredUnsentIsNeverSent) {
  TempDir dir;
  GatedLine line;
  // ACK_BYTE (0x04) for every request: sets are acknowledged, and a read,
  // which wants a longer report, gets no whole reply.
  line.responder = [](const Bytes&) { return Bytes{0x04}; };
  // Write 1: the read at start (no whole reply: the line is silent).
  // Write 2: the set, acknowledged. Write 3: the whole read a line that
  // answers again gets, held at the gate.
  line.holdWrites = {3};
  StateRecord states;
  LineOwner owner(Options(dir.Path() + "/line", dir.Path()), line, states);
  const OpenAtEnd openAtEnd{line};
  owner.Start();
  ASSERT_TRUE(states.WaitFor([](const SwitcherState& s) { return LineIs(s, LineCondition::NoReply); }));

  AnswerRecord set, behind;
  const auto submitted = Clock::now();
  owner.Submit(Crosspoint(0, 3), set.Done());
  ASSERT_TRUE(line.WaitUntilHeld(1));
  owner.Submit(Bypass(true), behind.Done());

  // 6 s and a margin for a loaded machine.
  constexpr auto kWithin = std::chrono::milliseconds(7500);
  ASSERT_TRUE(set.Wait(kWithin));
  ASSERT_TRUE(behind.Wait(kWithin));
  EXPECT_LT(Ms(set.At() - submitted), kWithin.count());
  EXPECT_LT(Ms(behind.At() - submitted), kWithin.count());
  EXPECT_EQ(set.Result().status, CommandStatus::Accepted);
  EXPECT_EQ(set.Result().message, "Set Succeed.");
  EXPECT_EQ(behind.Result().status, CommandStatus::NoReply);
  EXPECT_EQ(behind.Result().message, "the line was held by an exchange that got no reply; not sent");

  line.Open();
  // A command after it runs, so the worker has passed the one answered.
  AnswerRecord after;
  owner.Submit(Crosspoint(1, 5), after.Done());
  ASSERT_TRUE(after.Wait(kEventWait));
  owner.Stop();
  EXPECT_EQ(set.Calls(), 1);
  EXPECT_EQ(behind.Calls(), 1);
  // The read at start, the set, the held read, the later set and the read
  // it is followed by (the line answered again): never the bypass set.
  EXPECT_EQ(line.writes.size(), 5u) << line.Joined(line.writes);
}

// A slow switcher that answers every request, behind a queue of whole
// reads that takes longer than 6 s: the command at its end is answered at
// 6 s, unsent, and is never sent after.
TEST(LineOwnerTest, ACommandBehindSixSecondsOfOtherExchangesIsAnsweredUnsent) {
  TempDir dir;
  GatedLine line;
  AnswerAsASwitcher(line);
  StateRecord states;
  LineOwner owner(Options(dir.Path() + "/line", dir.Path()), line, states);
  owner.Start();
  ASSERT_TRUE(states.WaitFor([](const SwitcherState& s) { return LineIs(s, LineCondition::Up); }));
  // Each whole read: four exchanges of 0.4 s from now on, each well
  // within the read's time; four of them hold the line for 6.4 s.
  line.writeTime = std::chrono::milliseconds(400);
  std::vector<std::unique_ptr<AnswerRecord>> reads;
  for (int i = 0; i < 4; ++i) {
    reads.push_back(std::make_unique<AnswerRecord>());
    owner.Submit(Refresh(), reads.back()->Done());
  }
  AnswerRecord behind;
  const auto submitted = Clock::now();
  owner.Submit(Bypass(true), behind.Done());
  ASSERT_TRUE(behind.Wait(std::chrono::milliseconds(7500)));
  EXPECT_LT(Ms(behind.At() - submitted), 7500);
  EXPECT_EQ(behind.Result().status, CommandStatus::NoReply);
  EXPECT_EQ(behind.Result().message, "the line was held by other exchanges for 6 s; not sent");
  // The queue's last command runs once the whole reads are done, so the
  // worker has passed the one answered.
  AnswerRecord after;
  owner.Submit(Crosspoint(2, 7), after.Done());
  ASSERT_TRUE(after.Wait(kEventWait));
  owner.Stop();
  EXPECT_EQ(behind.Calls(), 1);
  for (const auto& read : reads) EXPECT_EQ(read->Calls(), 1);
  // The four reads at start, then four whole reads, answered in their time
  // or at it, and the set with its read-back: never the bypass set.
  EXPECT_EQ(line.writes.size(), 4u + 4 * 4 + 2) << line.Joined(line.writes);
  for (const Bytes& run : line.writes) EXPECT_NE(run, Hex("02 83 01 81 80 7B")) << line.Joined({run});
}

// --- A report that names no source ---

struct NoSourceCase {
  const char* name;
  Command command;
  const char* answer;  // to the set: ACK_BYTE or NAK_BYTE
  int pgm;             // the state's PGM after a whole read whose report names none for it
};

Command Take(int pgm, int pst) {
  Command c;
  c.kind = CommandKind::Take;
  c.channels[0] = pgm;
  c.channels[1] = pst;
  c.client = "test";
  return c;
}

Command TakeAll(int pgm, int pst, int aux1, int aux2) {
  Command c;
  c.kind = CommandKind::TakeAll;
  c.channels[0] = pgm;
  c.channels[1] = pst;
  c.channels[2] = aux1;
  c.channels[3] = aux2;
  c.client = "test";
  return c;
}

// A 0 in a crosspoint report keeps the console's channel: the one a set
// gave it when the switcher took the set, the one read before when it did
// not.
const NoSourceCase kNoSourceCases[] = {
    {"an_accepted_set", Crosspoint(0, 7), "04", 7},
    {"an_accepted_take", Take(3, 7), "04", 3},
    {"an_accepted_take_all", TakeAll(2, 3, 4, 6), "04", 2},
    {"a_refused_set", Crosspoint(0, 7), "05", 5},
    {"a_refused_take_all", TakeAll(2, 3, 4, 6), "05", 5},
};

void PrintTo(const NoSourceCase& c, std::ostream* os) { *os << c.name; }

class NoSourceTest : public ::testing::TestWithParam<NoSourceCase> {};

TEST_P(NoSourceTest, KeepsTheChannelTheConsoleHolds) {
  const NoSourceCase& c = GetParam();
  TempDir dir;
  FakeSerialPlatform line;
  // The first whole read finds PGM 5; every later one, and PGM's own Get,
  // names no source for PGM (a 0), the rest as before.
  AnswerAsASwitcher(line);
  auto reads = std::make_shared<int>(0);
  line.responder = [worked = line.responder, reads, answer = Hex(c.answer)](const Bytes& request) {
    if (request == Hex("02 85 02 83 06 00 00 F0") && ++*reads > 1) {
      return Hex("02 96 03 94 06 00 01 00 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 D1");
    }
    if (request == Hex("02 85 02 83 06 00 01 EF")) return Hex("02 87 03 85 06 00 01 00 00 EA");
    const Bytes reply = worked(request);
    return reply == Bytes{0x04} ? answer : reply;
  };
  StateRecord states;
  LineOwner owner(Options(dir.Path() + "/line", dir.Path()), line, states);
  owner.Start();
  // The line is up at the first reply, before that reply's crosspoints
  // are the state's.
  const auto up =
      states.WaitFor([](const SwitcherState& s) { return LineIs(s, LineCondition::Up) && s.crosspoints[0] != 0; });
  ASSERT_TRUE(up.has_value());
  ASSERT_EQ(up->crosspoints[0], 5);
  AnswerRecord set;
  owner.Submit(c.command, set.Done());
  ASSERT_TRUE(set.Wait(kEventWait));
  AnswerRecord refresh;
  owner.Submit(Refresh(), refresh.Done());
  ASSERT_TRUE(refresh.Wait(kEventWait));
  owner.Stop();
  EXPECT_EQ(refresh.Result().status, CommandStatus::Accepted) << refresh.Result().message;
  EXPECT_EQ(refresh.Result().state.crosspoints[0], c.pgm);
  EXPECT_EQ(refresh.Result().state.crosspoints[1], 9);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoSourceTest, ::testing::ValuesIn(kNoSourceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A set whose read-back brought no report leaves the console holding the
// channel set while the state does not show it; the next set of another
// destination starts from the state's channels, as every set does.
TEST(LineOwnerTest, ASetStartsFromTheStatesChannelsNotOnesReadBackWithout) {
  TempDir dir;
  FakeSerialPlatform line;
  AnswerAsASwitcher(line);
  auto reads = std::make_shared<int>(0);
  // The crosspoint reads: the whole read when the line opens, PGM's Get
  // after the first set, PST's after the second, the whole read of the
  // refresh. From the second on, none names a source for PGM.
  line.responder = [worked = line.responder, reads](const Bytes& request) {
    const bool all = request == Hex("02 85 02 83 06 00 00 F0");
    const bool pgm = request == Hex("02 85 02 83 06 00 01 EF");
    const bool pst = request == Hex("02 85 02 83 06 00 02 EE");
    if (all || pgm || pst) {
      ++*reads;
      // The first set's read-back: bytes that are no report.
      if (*reads == 2) return Bytes(10, 0xEE);
      if (*reads > 2 && all) return Hex("02 96 03 94 06 00 01 00 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 D1");
      if (*reads > 2 && pst) return Hex("02 87 03 85 06 00 02 04 00 E5");
    }
    return worked(request);
  };
  StateRecord states;
  LineOwner owner(Options(dir.Path() + "/line", dir.Path()), line, states);
  owner.Start();
  ASSERT_TRUE(states.WaitFor([](const SwitcherState& s) { return LineIs(s, LineCondition::Up); }));
  AnswerRecord first;
  owner.Submit(Crosspoint(0, 7), first.Done());
  ASSERT_TRUE(first.Wait(kEventWait));
  ASSERT_EQ(first.Result().status, CommandStatus::Accepted);
  ASSERT_EQ(first.Result().state.crosspoints[0], 5);
  AnswerRecord second;
  owner.Submit(Crosspoint(1, 4), second.Done());
  ASSERT_TRUE(second.Wait(kEventWait));
  AnswerRecord refresh;
  owner.Submit(Refresh(), refresh.Done());
  ASSERT_TRUE(refresh.Wait(kEventWait));
  owner.Stop();
  EXPECT_EQ(*reads, 4);
  EXPECT_EQ(refresh.Result().state.crosspoints[0], 5);
}

// --- Read-backs: only what the sets changed, once for a run ---

Command Lock(int dest, bool on) {
  Command c;
  c.kind = CommandKind::Lock;
  c.dest = dest;
  c.on = on;
  c.client = "test";
  return c;
}

// A switcher on the gated line that holds the first command's write (the
// fifth, after the four reads at start). Up starts the owner once the test
// has set the line up; the gate opens before the owner stops.
struct HeldRun {
  TempDir dir;
  GatedLine line;
  StateRecord states;
  std::optional<LineOwner> owner;

  HeldRun() {
    AnswerAsASwitcher(line);
    line.holdWrites = {5};
  }
  ~HeldRun() { line.Open(); }

  // True once the line is up.
  bool Up() {
    owner.emplace(Options(dir.Path() + "/line", dir.Path()), line, states);
    owner->Start();
    return states.WaitFor([](const SwitcherState& s) { return LineIs(s, LineCondition::Up); }).has_value();
  }
};

struct ConfirmCase {
  const char* name;
  // The first is held on the line while the others queue behind it.
  std::vector<Command> commands;
  // Every frame after the reads at start, in order.
  std::vector<Request> frames;
  // The one command the switcher refuses (-1: none), and the PST the state
  // then shows.
  int refused = -1;
  int pst = 9;
};

const ConfirmCase kConfirmCases[] = {
    {"a_set_reads_its_destination_alone",
     {Crosspoint(0, 7)},
     {REQ_SET_CROSSPOINT(DEST_INDEX_PGM, 7), REQ_GET_CROSSPOINT(DEST_INDEX_PGM)}},
    {"an_aux_set_reads_that_aux",
     {Crosspoint(3, 2)},
     {REQ_SET_CROSSPOINT(DEST_INDEX_AUX2, 2), REQ_GET_CROSSPOINT(DEST_INDEX_AUX2)}},
    {"a_lock_reads_the_lock_report", {Lock(2, true)}, {REQ_SET_DEST_LOCK(DEST_INDEX_AUX1, true), REQ_GET_DEST_LOCKS()}},
    {"the_bypass_reads_the_bypass", {Bypass(true)}, {REQ_SET_BYPASS(true), REQ_GET_BYPASS()}},
    {"a_take_reads_the_crosspoints", {Take(3, 7)}, {REQ_TAKE(3, 7), REQ_GET_CROSSPOINT(DEST_ALL)}},
    {"a_run_on_one_destination_reads_it_once",
     {Crosspoint(0, 7), Crosspoint(0, 8), Crosspoint(0, 9)},
     {REQ_SET_CROSSPOINT(DEST_INDEX_PGM, 7), REQ_SET_CROSSPOINT(DEST_INDEX_PGM, 8),
      REQ_SET_CROSSPOINT(DEST_INDEX_PGM, 9), REQ_GET_CROSSPOINT(DEST_INDEX_PGM)}},
    {"a_run_on_several_reads_the_crosspoints_once",
     {Crosspoint(0, 7), Crosspoint(1, 8), Crosspoint(2, 9)},
     {REQ_SET_CROSSPOINT(DEST_INDEX_PGM, 7), REQ_SET_CROSSPOINT(DEST_INDEX_PST, 8),
      REQ_SET_CROSSPOINT(DEST_INDEX_AUX1, 9), REQ_GET_CROSSPOINT(DEST_ALL)}},
    {"a_run_of_a_set_and_a_lock_reads_each_once",
     {Crosspoint(2, 9), Lock(0, true), Crosspoint(2, 10)},
     {REQ_SET_CROSSPOINT(DEST_INDEX_AUX1, 9), REQ_SET_DEST_LOCK(DEST_INDEX_PGM, true),
      REQ_SET_CROSSPOINT(DEST_INDEX_AUX1, 10), REQ_GET_CROSSPOINT(DEST_INDEX_AUX1), REQ_GET_DEST_LOCKS()}},
    {"a_refresh_in_a_run_is_its_read_back",
     {Crosspoint(0, 7), Refresh()},
     {REQ_SET_CROSSPOINT(DEST_INDEX_PGM, 7), REQ_GET_CROSSPOINT(DEST_ALL), REQ_GET_DEST_LOCKS(), REQ_GET_BYPASS(),
      REQ_GET_AUX_ATTACH()}},
    // The refused set is answered at once; its PST never reaches the state.
    {"a_refused_set_in_a_run_is_not_read_back",
     {Crosspoint(0, 7), Crosspoint(1, 8)},
     {REQ_SET_CROSSPOINT(DEST_INDEX_PGM, 7), REQ_SET_CROSSPOINT(DEST_INDEX_PST, 8), REQ_GET_CROSSPOINT(DEST_INDEX_PGM)},
     1},
};

void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

class ConfirmTest : public ::testing::TestWithParam<ConfirmCase> {};

// Each command is answered with its own outcome once the read that
// confirms it has come, and with the state that read gave: the
// switcher's report (PGM 5 …), not what was asked.
TEST_P(ConfirmTest, ReadsBackOnlyWhatTheSetsChangedAfterTheRunsLast) {
  const ConfirmCase& c = GetParam();
  HeldRun run;
  if (c.refused >= 0) {
    const Request& asked = c.frames[static_cast<std::size_t>(c.refused)];
    run.line.responder = [worked = run.line.responder, nak = asked.frame](const Bytes& request) {
      return request == nak ? Bytes{0x05} : worked(request);
    };
  }
  ASSERT_TRUE(run.Up());
  std::vector<std::unique_ptr<AnswerRecord>> answers;
  for (const Command& command : c.commands) {
    answers.push_back(std::make_unique<AnswerRecord>());
    run.owner->Submit(command, answers.back()->Done());
    if (answers.size() == 1) {
      ASSERT_TRUE(run.line.WaitUntilHeld(1));
    }
  }
  run.line.Open();
  for (const auto& answer : answers) ASSERT_TRUE(answer->Wait(kEventWait));
  run.owner->Stop();
  std::vector<Bytes> frames;
  for (const Request& r : c.frames) frames.push_back(r.frame);
  ASSERT_GE(run.line.writes.size(), 4u);
  const std::vector<Bytes> after(run.line.writes.begin() + 4, run.line.writes.end());
  EXPECT_EQ(run.line.Joined(after), run.line.Joined(frames));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const CommandResult result = answers[i]->Result();
    const bool refused = static_cast<int>(i) == c.refused;
    EXPECT_EQ(result.status, refused ? CommandStatus::Refused : CommandStatus::Accepted) << i << result.message;
    if (refused) continue;
    EXPECT_EQ(result.state.crosspoints[0], 5) << i;
    EXPECT_EQ(result.state.crosspoints[1], c.pst) << i;
    EXPECT_EQ(result.state.crosspoints[2], 12) << i;
  }
}

// Ten sets waiting, each 60 ms on a slow line: the run is not left
// unconfirmed until its end, but read back once it has waited 250 ms (by
// the sixth set at the latest), then again after its last.
TEST(LineOwnerTest, AStreamOfSetsIsReadBackWithinAQuarterSecond) {
  HeldRun run;
  ASSERT_TRUE(run.Up());
  run.line.writeTime = std::chrono::milliseconds(60);
  std::vector<std::unique_ptr<AnswerRecord>> answers;
  for (int i = 0; i < 10; ++i) {
    answers.push_back(std::make_unique<AnswerRecord>());
    run.owner->Submit(Crosspoint(0, 1 + i), answers.back()->Done());
    if (i == 0) {
      ASSERT_TRUE(run.line.WaitUntilHeld(1));
    }
  }
  run.line.Open();
  for (const auto& answer : answers) ASSERT_TRUE(answer->Wait(kEventWait));
  run.owner->Stop();
  const Bytes getPgm = REQ_GET_CROSSPOINT(DEST_INDEX_PGM).frame;
  std::vector<std::size_t> reads;
  for (std::size_t i = 4; i < run.line.writes.size(); ++i) {
    if (run.line.writes[i] == getPgm) reads.push_back(i - 4);
  }
  ASSERT_GE(reads.size(), 2u) << run.line.Joined(run.line.writes);
  EXPECT_LE(reads.front(), 6u) << "sets before the first read-back";
  EXPECT_EQ(reads.back(), run.line.writes.size() - 5) << "the last read-back ends the run";
}

// Two clients' sets in one run: the one read after it shows both changes,
// and its change of state names both clients, not only the last.
TEST(LineOwnerTest, ARunsReadBackNamesEveryClientWhoseSetItShows) {
  HeldRun run;
  // The whole read after the run (the second): PGM 7, PST 8, AUX1 12, AUX2 18.
  auto reads = std::make_shared<int>(0);
  run.line.responder = [worked = run.line.responder, reads](const Bytes& request) {
    if (request == Hex("02 85 02 83 06 00 00 F0") && ++*reads == 2) {
      return Hex("02 96 03 94 06 00 01 07 00 06 00 02 08 00 06 00 40 0C 00 06 00 80 12 00 CB");
    }
    return worked(request);
  };
  ASSERT_TRUE(run.Up());
  Command first = Crosspoint(0, 7);
  first.client = "videohub 127.0.0.1:50000";
  Command second = Crosspoint(1, 8);
  second.client = "http 127.0.0.1:40112";
  AnswerRecord a, b;
  run.owner->Submit(first, a.Done());
  ASSERT_TRUE(run.line.WaitUntilHeld(1));
  run.owner->Submit(second, b.Done());
  run.line.Open();
  ASSERT_TRUE(a.Wait(kEventWait));
  ASSERT_TRUE(b.Wait(kEventWait));
  run.owner->Stop();
  const SwitcherState state = b.Result().state;
  EXPECT_EQ(state.crosspoints[0], 7);
  EXPECT_EQ(state.crosspoints[1], 8);
  EXPECT_EQ(state.by, "videohub 127.0.0.1:50000, http 127.0.0.1:40112");
}

// The first set is held on the line while two more wait. A stop then lets
// it end, reads nothing back, and sends nothing more: the set is answered
// with its outcome, the two waiting with the stop.
TEST(LineOwnerTest, AStopDuringARunAnswersTheAcknowledgedSetsAndSendsNothingMore) {
  HeldRun run;
  ASSERT_TRUE(run.Up());
  AnswerRecord held, second, third;
  run.owner->Submit(Crosspoint(0, 7), held.Done());
  ASSERT_TRUE(run.line.WaitUntilHeld(1));
  run.owner->Submit(Crosspoint(1, 8), second.Done());
  run.owner->Submit(Crosspoint(2, 9), third.Done());
  std::thread stopper([&run] { run.owner->Stop(); });
  // The stop is under way before the held set ends: a command is refused
  // at once as the service stopping (those that came before it wait, and
  // are answered with the stop too). Bounded by the queue's limit.
  bool stopping = false;
  for (int i = 0; i < 100000 && !stopping; ++i) {
    AnswerRecord probe;
    run.owner->Submit(Refresh(), probe.Done());
    stopping = probe.Answered() && probe.Result().status == CommandStatus::Stopping;
    if (!stopping) std::this_thread::yield();
  }
  EXPECT_TRUE(stopping);
  run.line.Open();
  stopper.join();
  EXPECT_EQ(held.Result().status, CommandStatus::Accepted) << held.Result().message;
  EXPECT_EQ(second.Result().status, CommandStatus::Stopping);
  EXPECT_EQ(third.Result().status, CommandStatus::Stopping);
  EXPECT_EQ(run.line.writes.size(), 5u) << run.line.Joined(run.line.writes);
}

// The line fails on the second set of a run: the first, acknowledged, is
// answered with its outcome, the second with the failure, the third (still
// waiting) as the line goes down.
TEST(LineOwnerTest, ALineLostDuringARunAnswersEachSetAsItEnded) {
  HeldRun run;
  run.line.failWriteCall = 6;
  run.line.holdOpens = {2};  // the reopening waits, so that the third cannot run on a new line
  ASSERT_TRUE(run.Up());
  AnswerRecord first, second, third;
  run.owner->Submit(Crosspoint(0, 7), first.Done());
  ASSERT_TRUE(run.line.WaitUntilHeld(1));
  run.owner->Submit(Crosspoint(1, 8), second.Done());
  run.owner->Submit(Crosspoint(2, 9), third.Done());
  run.line.Release(1);
  ASSERT_TRUE(first.Wait(kEventWait));
  ASSERT_TRUE(second.Wait(kEventWait));
  ASSERT_TRUE(third.Wait(kEventWait));
  EXPECT_EQ(first.Result().status, CommandStatus::Accepted) << first.Result().message;
  EXPECT_EQ(second.Result().status, CommandStatus::LineDown) << second.Result().message;
  EXPECT_EQ(third.Result().status, CommandStatus::LineDown) << third.Result().message;
  EXPECT_EQ(first.Calls() + second.Calls() + third.Calls(), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfirmTest, ::testing::ValuesIn(kConfirmCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A read answered with a report of another kind ---

struct OtherKindCase {
  const char* name;
  const char* request;  // one of the whole read's four
  const char* report;   // of another kind, as long as the one asked for
};

// A device's mistake (only the bypass and attach reports are as long as
// each other): the read's own fields are left as they were, and the fields
// of the kind that came are not taken from it either. The switcher's own
// reports say bypass off and nothing attached; the mistaken ones say on.
const OtherKindCase kOtherKindCases[] = {
    {"attach_answered_with_bypass", "02 83 02 81 53 A7", "02 85 03 83 51 01 00 A3"},
    {"bypass_answered_with_attach", "02 83 02 81 51 A9", "02 85 03 83 53 01 00 A1"},
};

void PrintTo(const OtherKindCase& c, std::ostream* os) { *os << c.name; }

class OtherKindTest : public ::testing::TestWithParam<OtherKindCase> {};

TEST_P(OtherKindTest, TakesNothingFromTheReport) {
  const OtherKindCase& c = GetParam();
  TempDir dir;
  FakeSerialPlatform line;
  line.responder = [c](const Bytes& request) {
    if (request == Hex(c.request)) return Hex(c.report);
    if (request == Hex("02 85 02 83 06 00 00 F0")) {
      return Hex("02 96 03 94 06 00 01 05 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 CC");
    }
    if (request == Hex("02 83 02 81 51 A9")) return Hex("02 85 03 83 51 00 00 A4");
    if (request == Hex("02 83 02 81 52 A8")) return Hex("02 84 03 82 52 00 A5");
    if (request == Hex("02 83 02 81 53 A7")) return Hex("02 85 03 83 53 00 00 A2");
    return Bytes{0x04};
  };
  StateRecord states;
  LineOwner owner(Options(dir.Path() + "/line", dir.Path()), line, states);
  owner.Start();
  ASSERT_TRUE(states.WaitFor([](const SwitcherState& s) { return LineIs(s, LineCondition::Up); }));
  AnswerRecord refresh;
  owner.Submit(Refresh(), refresh.Done());
  ASSERT_TRUE(refresh.Wait(kEventWait));
  owner.Stop();
  const SwitcherState& state = refresh.Result().state;
  EXPECT_EQ(refresh.Result().status, CommandStatus::Accepted) << refresh.Result().message;
  EXPECT_FALSE(state.bypass);
  EXPECT_FALSE(state.auxAttach[0]);
  EXPECT_EQ(state.crosspoints[0], 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, OtherKindTest, ::testing::ValuesIn(kOtherKindCases),
                         [](const auto& info) { return std::string(info.param.name); });


// --- Names and presets ---

// A store that keeps what it was given, or refuses as a full disk would.
class MemoryStore : public NamesStore {
 public:
  bool Save(const Names& names, std::string& error) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (refuse) {
      error = "no space left on device";
      return false;
    }
    saved_ = names;
    ++saves_;
    return true;
  }
  int Saves() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return saves_;
  }
  Names Saved() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return saved_;
  }
  bool refuse = false;

 private:
  std::mutex mutex_;
  Names saved_;
  int saves_ = 0;
};

Command Label(bool dest, int index, const std::string& name) {
  Command c;
  c.kind = CommandKind::Label;
  c.labels.push_back(LabelEdit{dest, index, name});
  c.client = "text 127.0.0.1:40113";
  return c;
}

Command PresetCommand(CommandKind kind, const std::string& name) {
  Command c;
  c.kind = kind;
  c.name = name;
  c.client = "http 127.0.0.1:40112";
  return c;
}

// The owner on a switcher that answers, up and read.
struct NamesFixture {
  explicit NamesFixture(MemoryStore& store) {
    AnswerAsASwitcher(line);
    LineOwnerOptions options = Options(dir.Path() + "/line", dir.Path());
    options.namesStore = &store;
    owner = std::make_unique<LineOwner>(options, line, states);
    owner->Start();
    up = states.WaitFor([](const SwitcherState& s) { return s.crosspoints[3] == 18 && s.auxAttach[0]; }).has_value();
  }
  CommandResult Run(Command c) {
    AnswerRecord answer;
    owner->Submit(std::move(c), answer.Done());
    answer.Wait(kEventWait);
    return answer.Result();
  }
  TempDir dir;
  FakeSerialPlatform line;
  StateRecord states;
  std::unique_ptr<LineOwner> owner;
  bool up = false;
};

TEST(LineOwnerNames, ANameChangeIsKeptNumberedToldWithItsClientAndNeverReachesTheLine) {
  MemoryStore store;
  NamesFixture f(store);
  ASSERT_TRUE(f.up);
  const SwitcherState before = f.owner->State();
  EXPECT_EQ(before.by, "start");
  AnswerRecord answer;
  f.owner->Submit(Label(false, 4, "Cam 5"), answer.Done());
  ASSERT_TRUE(answer.Answered());  // at once, on the caller's thread
  EXPECT_EQ(answer.Thread(), std::this_thread::get_id());
  EXPECT_EQ(answer.Result().status, CommandStatus::Accepted);
  const SwitcherState after = f.owner->State();
  EXPECT_EQ(after.seq, before.seq + 1);
  EXPECT_EQ(after.by, "text 127.0.0.1:40113");
  EXPECT_EQ(after.names.sources[4], "Cam 5");
  EXPECT_EQ(store.Saved().sources[4], "Cam 5");
  ASSERT_TRUE(f.states.WaitFor([](const SwitcherState& s) { return s.names.sources[4] == "Cam 5"; }));
  const std::size_t writes = f.line.writes.size();
  f.owner->Stop();
  EXPECT_EQ(f.line.writes.size(), writes);
}

TEST(LineOwnerNames, AStoreThatCannotWriteChangesNothingAndSaysWhy) {
  MemoryStore store;
  store.refuse = true;
  NamesFixture f(store);
  ASSERT_TRUE(f.up);
  const SwitcherState before = f.owner->State();
  const CommandResult result = f.Run(Label(true, 2, "Stage"));
  EXPECT_EQ(result.status, CommandStatus::NotSaved);
  EXPECT_NE(result.message.find("no space left on device"), std::string::npos) << result.message;
  EXPECT_EQ(f.owner->State().seq, before.seq);
  EXPECT_EQ(f.owner->State().names.dests[2], "Aux 1");
  EXPECT_EQ(f.Run(PresetCommand(CommandKind::PresetSave, "Show")).status, CommandStatus::NotSaved);
  EXPECT_TRUE(f.owner->State().names.presets.empty());
}

struct RefusedNamesCase {
  const char* name;
  Command command;
};

TEST(LineOwnerNames, ABadNameOrAnUnknownPresetIsInvalidAndChangesNothing) {
  MemoryStore store;
  NamesFixture f(store);
  ASSERT_TRUE(f.up);
  const RefusedNamesCase cases[] = {
      {"empty_name", Label(false, 0, "")},
      {"control_in_name", Label(false, 0, "a\nb")},
      {"source_19", Label(false, 18, "x")},
      {"dest_5", Label(true, 4, "x")},
      {"delete_unknown", PresetCommand(CommandKind::PresetDelete, "None")},
      {"recall_unknown", PresetCommand(CommandKind::PresetRecall, "None")},
  };
  const std::uint64_t seq = f.owner->State().seq;
  for (const RefusedNamesCase& c : cases) {
    EXPECT_EQ(f.Run(c.command).status, CommandStatus::Invalid) << c.name;
  }
  EXPECT_EQ(f.owner->State().seq, seq);
  EXPECT_EQ(store.Saves(), 0);
}

TEST(LineOwnerNames, ARecallIsOneTakeAllOfThePresetThenItsReadBack) {
  MemoryStore store;
  NamesFixture f(store);
  ASSERT_TRUE(f.up);
  // The worked report read at start: PGM 5, PST 9, AUX1 12, AUX2 18.
  ASSERT_EQ(f.Run(PresetCommand(CommandKind::PresetSave, "Show")).status, CommandStatus::Accepted);
  const Preset saved = store.Saved().presets.at(0);
  EXPECT_EQ(saved.crosspoints[0], 5);
  EXPECT_EQ(saved.crosspoints[3], 18);
  const std::size_t before = f.line.writes.size();
  const CommandResult recalled = f.Run(PresetCommand(CommandKind::PresetRecall, "Show"));
  EXPECT_EQ(recalled.status, CommandStatus::Accepted) << recalled.message;
  f.owner->Stop();
  // What went on the line after: the TAKE ALL, then the crosspoints read
  // back (the bytes as written, however the writes split them).
  const std::vector<FakeSerialPlatform::Bytes> after(f.line.writes.begin() + static_cast<std::ptrdiff_t>(before),
                                                     f.line.writes.end());
  EXPECT_EQ(f.line.Joined(after),
            "02 96 01 94 06 00 01 05 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 CE 02 85 02 83 06 00 00 F0");
}

TEST(LineOwnerNames, AtMost64PresetsAndOneSavedAgainKeepsItsPlace) {
  MemoryStore store;
  NamesFixture f(store);
  ASSERT_TRUE(f.up);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(f.Run(PresetCommand(CommandKind::PresetSave, "P" + std::to_string(i))).status, CommandStatus::Accepted);
  }
  EXPECT_EQ(f.Run(PresetCommand(CommandKind::PresetSave, "P64")).status, CommandStatus::Invalid);
  EXPECT_EQ(f.Run(PresetCommand(CommandKind::PresetSave, "P0")).status, CommandStatus::Accepted);
  EXPECT_EQ(f.owner->State().names.presets.size(), 64u);
  EXPECT_EQ(f.Run(PresetCommand(CommandKind::PresetDelete, "P3")).status, CommandStatus::Accepted);
  EXPECT_EQ(f.owner->State().names.presets.size(), 63u);
  EXPECT_EQ(FindPreset(f.owner->State().names, "P3"), nullptr);
}

TEST(LineOwnerNames, NamesChangeWhileTheLineIsDown) {
  TempDir dir;
  FakeSerialPlatform fake;
  fake.devices = {dir.Path() + "/another"};
  StateRecord states;
  MemoryStore store;
  LineOwnerOptions options = Options(dir.Path() + "/line", dir.Path());
  options.namesStore = &store;
  LineOwner owner(options, fake, states);
  owner.Start();
  ASSERT_TRUE(states.WaitFor([](const SwitcherState& s) { return s.reason != "not opened yet"; }));
  AnswerRecord answer;
  owner.Submit(Label(true, 0, "On air"), answer.Done());
  EXPECT_EQ(answer.Result().status, CommandStatus::Accepted);
  EXPECT_EQ(owner.State().names.dests[0], "On air");
  // Saving a preset needs crosspoints read: none were.
  AnswerRecord save;
  owner.Submit(PresetCommand(CommandKind::PresetSave, "Show"), save.Done());
  EXPECT_EQ(save.Result().status, CommandStatus::Invalid);
  owner.Stop();
}


// What made each change: the reads at start, and a change the idle poll
// finds (made at the switcher's own panel); a command whose read-back
// finds nothing new changes nothing, its client named nowhere.
TEST(LineOwnerNames, EveryChangeNamesWhatMadeIt) {
  TempDir dir;
  FakeSerialPlatform line;
  AnswerAsASwitcher(line);
  auto atPanel = std::make_shared<std::atomic<bool>>(false);
  line.responder = [atPanel, worked = line.responder](const Bytes& request) {
    // PGM 6 where the worked report has 5: one more, its checksum one less.
    if (*atPanel && request == Hex("02 85 02 83 06 00 00 F0")) {
      return Hex("02 96 03 94 06 00 01 06 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 CB");
    }
    return worked(request);
  };
  StateRecord states;
  LineOwnerOptions options = Options(dir.Path() + "/line", dir.Path());
  options.pollMs = 20;
  LineOwner owner(options, line, states);
  owner.Start();
  const auto started = states.WaitFor([](const SwitcherState& s) { return s.auxAttach[0]; });
  ASSERT_TRUE(started);
  EXPECT_EQ(started->by, "start");
  AnswerRecord set;
  owner.Submit(Bypass(false), set.Done());
  ASSERT_TRUE(set.Wait(kEventWait));
  // The switcher still reports bypass on: nothing changed, no new "by".
  EXPECT_EQ(owner.State().by, "start");
  atPanel->store(true);
  const auto found = states.WaitFor([](const SwitcherState& s) { return s.crosspoints[0] == 6; });
  owner.Stop();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->by, "switcher");
}

}  // namespace
