// The typed operations a program calls, against the window's buttons they
// stand for: for the same values and the same reply, the same bytes on the
// wire, the same log lines, the same traffic record and the same message;
// and the report's values, the opening's account and the line's failure as
// plain results.
#include "console/console.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "tests/support/fake_view.h"
#include "tests/support/fakes/fake_serial_platform.h"
#include "tests/support/fakes/frame_answers.h"
#include "tests/support/hex.h"
#include "tests/support/memory_log.h"

namespace {

using Strings = std::vector<std::string>;
using Typed = std::function<OperationResult(Console&)>;

// One console as a window drives it and one as a program does, each on a
// fake line that answers every request with the same reply.
struct Pair {
  // The consoles below are built from references to the lines, the view and the logs, so these
  // must be declared first: members are built in declaration order and destroyed in reverse, and
  // the consoles go before what they refer to.
  FakeSerialPlatform windowLine, programLine;
  FakeView view;
  MemoryLog windowLog, programLog;
  Console window{view, windowLine, &windowLog};
  // Built without a view: what the window would show in a message has to reach the program in the
  // OperationResult instead.
  Console program{programLine, &programLog};

  // Opens both ports, then empties writes, messages and log lines, so that a later comparison sees
  // the operation alone and not the opening. The traffic record is not emptied. The reply is
  // scripted last, after the opening is over. EXPECT is used because gtest's ASSERT macros return
  // from the function and cannot stand in a constructor.
  explicit Pair(const Bytes& reply) {
    EXPECT_EQ(window.OpenCom("\\\\.\\COM1"), Outcome::PortOpened);
    EXPECT_EQ(program.OpenCom("\\\\.\\COM1"), Outcome::PortOpened);
    windowLine.writes.clear();
    programLine.writes.clear();
    view.messages.clear();
    windowLog.lines.clear();
    programLog.lines.clear();
    AnswerFramesWith(windowLine, reply);
    AnswerFramesWith(programLine, reply);
  }
};

// One operation told twice: through the window's edits, lists and button, and through a typed
// call. The two tellings must carry the same values, or the comparison fails for a reason that
// lies in the case itself.
struct SameCase {
  // Becomes the end of the gtest name, so it must be unique in the suite and made of letters,
  // digits or underscores.
  const char* name;
  // Must be a name FindOperation knows, since the test dereferences what it gives at once.
  const char* button;
  // In the order PGM, PST, Aux1, Aux2: the set-aux1 case puts its 18 in the third place, the
  // set-aux2 case its 19 in the fourth.
  std::array<const char*, 4> edits;  // what the window's edits say
  // List selections made before the button is pressed. Index 1 goes with true in the typed call
  // and 0 with false.
  std::vector<std::pair<NoYesList, int>> lists;
  Typed typed;                       // the same values, as a program gives them
  const char* reply;                 // hex
};

// gtest finds this by overload and prints the case's name in its messages; without it a failure
// would show the struct as raw bytes.
void PrintTo(const SameCase& c, std::ostream* os) { *os << c.name; }

// For operations whose typed call takes no channel number. The edits are still filled, so the
// window starts from known text.
const std::array<const char*, 4> kZeros = {"0", "0", "0", "0"};
// A report on the four channels. AllFourChannels below reads it as 5, 9, 12 and 18, which stand in
// it as the hex bytes 05, 09, 0C and 12.
const char* const kAllFour = "02 96 03 94 06 00 01 05 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 CC";

class TypedLikeButton : public testing::TestWithParam<SameCase> {};

// Runs the case on both consoles of a fresh Pair and compares what each left behind. Nothing is
// checked against literals here, so a change made to both ways alike passes; the expected values
// stand in the tests further down.
TEST_P(TypedLikeButton, WritesLogsRecordsAndSaysTheSame) {
  const SameCase& c = GetParam();
  Pair pair(Hex(c.reply));
  // Only the window needs edits and lists; the program's values are inside c.typed.
  for (int i = 0; i < 4; ++i) pair.view.edits[i] = c.edits[i];
  for (const auto& [list, index] : c.lists) pair.view.List(list) = index;

  const Outcome pressed = pair.window.Run(*FindOperation(c.button));
  const OperationResult typed = c.typed(pair.program);

  EXPECT_EQ(typed.outcome, pressed);
  EXPECT_EQ(pair.programLine.Joined(pair.programLine.writes), pair.windowLine.Joined(pair.windowLine.writes));
  EXPECT_EQ(pair.programLog.lines, pair.windowLog.lines);
  // Compares whole lists, so the window must have shown exactly one message: none, or a second
  // one, fails as well as a different text.
  EXPECT_EQ(Strings{typed.message}, pair.view.messages);
  // The last record is the operation's own. Earlier ones may be left from the opening, because
  // Pair does not clear the traffic. No operation runs after these references are taken, so they
  // stay valid for the checks below.
  const TrafficRecord& w = pair.window.Traffic().Records().back();
  const TrafficRecord& p = pair.program.Traffic().Records().back();
  EXPECT_EQ(p.operation, w.operation);
  EXPECT_EQ(p.outcome, w.outcome);
  EXPECT_EQ(p.meaning, w.meaning);
  EXPECT_EQ(p.failed, w.failed);
  // Holds for the refused, out-of-range and wrongly answered cases too: a bad value or a bad reply
  // is not a failure of the line.
  EXPECT_FALSE(typed.lineFailed);
}

// The replies cover an acceptance (04), a refusal (05), reports that fit the question, a report
// where an acknowledgement was due, and a report with a wrong last byte: ReadAnsweredWrongly is
// the ReadPgm reply ending in E2 instead of E3. The lambda at the end names each test after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Operations, TypedLikeButton,
    testing::Values(
        SameCase{"SetPgm", "set-pgm", {"5", "0", "0", "0"}, {},
                 [](Console& c) { return c.SetCrosspoint(Destination::Pgm, 5); }, "04"},
        SameCase{"SetPstRefused", "set-pst", {"0", "7", "0", "0"}, {},
                 [](Console& c) { return c.SetCrosspoint(Destination::Pst, 7); }, "05"},
        // A device's mistake: a report for a set. The log line tells the
        // channel as the report left it, as the window's does.
        SameCase{"SetPgmAnsweredWithAReport", "set-pgm", {"7", "0", "0", "0"}, {},
                 [](Console& c) { return c.SetCrosspoint(Destination::Pgm, 7); }, kAllFour},
        SameCase{"TakeAnsweredWithAReport", "take", {"3", "7", "0", "0"}, {},
                 [](Console& c) { return c.Take(3, 7); }, kAllFour},
        SameCase{"SetAux1", "set-aux1", {"0", "0", "18", "0"}, {},
                 [](Console& c) { return c.SetCrosspoint(Destination::Aux1, 18); }, "04"},
        SameCase{"SetAux2OutOfRange", "set-aux2", {"0", "0", "0", "19"}, {},
                 [](Console& c) { return c.SetCrosspoint(Destination::Aux2, 19); }, "04"},
        SameCase{"Take", "take", {"3", "7", "0", "0"}, {}, [](Console& c) { return c.Take(3, 7); }, "04"},
        SameCase{"TakeWithoutPst", "take", {"3", "0", "0", "0"}, {}, [](Console& c) { return c.Take(3, 0); }, "04"},
        SameCase{"TakeAll", "take-all", {"1", "2", "3", "4"}, {},
                 [](Console& c) {
                   // Same order as the window's edits: PGM, PST, Aux1, Aux2.
                   const std::uint8_t sources[kDestinationCount] = {1, 2, 3, 4};
                   return c.TakeAll(sources);
                 },
                 "04"},
        SameCase{"TakeAllAux2Zero", "take-all", {"1", "2", "3", "0"}, {},
                 [](Console& c) {
                   // The zero stands in the last place alone, so this case shows that both ways
                   // treat a missing Aux2 alike while the other three values are in range.
                   const std::uint8_t sources[kDestinationCount] = {1, 2, 3, 0};
                   return c.TakeAll(sources);
                 },
                 "04"},
        SameCase{"TxStart", "tx-start", kZeros, {}, [](Console& c) { return c.TxStart(); }, "04"},
        SameCase{"BypassOn", "set-bypass", kZeros, {{NoYesList::Bypass, 1}},
                 [](Console& c) { return c.SetBypass(true); }, "04"},
        SameCase{"BypassOff", "set-bypass", kZeros, {{NoYesList::Bypass, 0}},
                 [](Console& c) { return c.SetBypass(false); }, "04"},
        SameCase{"LockPst", "set-pst-lock", kZeros, {{NoYesList::PstLock, 1}},
                 [](Console& c) { return c.SetLock(Destination::Pst, true); }, "04"},
        SameCase{"UnlockAux2", "set-aux2-lock", kZeros, {{NoYesList::Aux2Lock, 0}},
                 [](Console& c) { return c.SetLock(Destination::Aux2, false); }, "05"},
        SameCase{"AllLocks", "set-all-locks", kZeros, {}, [](Console& c) { return c.SetAllLocks(); }, "04"},
        SameCase{"NoLocks", "cancel-all-locks", kZeros, {}, [](Console& c) { return c.CancelAllLocks(); }, "04"},
        SameCase{"ReadPgm", "get-pgm", kZeros, {}, [](Console& c) { return c.ReadCrosspoint(Destination::Pgm); },
                 "02 87 03 85 06 00 01 07 00 E3"},
        SameCase{"ReadAux2", "get-aux2", kZeros, {}, [](Console& c) { return c.ReadCrosspoint(Destination::Aux2); },
                 "02 87 03 85 06 00 04 05 00 E2"},
        SameCase{"ReadCrosspoints", "get-all", kZeros, {}, [](Console& c) { return c.Read(StateRead::Crosspoints); },
                 kAllFour},
        SameCase{"ReadLocks", "get-dest-locks", kZeros, {}, [](Console& c) { return c.Read(StateRead::DestLocks); },
                 "02 84 03 82 52 C3 E2"},
        SameCase{"ReadBypass", "get-bypass", kZeros, {}, [](Console& c) { return c.Read(StateRead::Bypass); },
                 "02 85 03 83 51 01 00 A3"},
        SameCase{"ReadAttach", "get-aux-attach", kZeros, {}, [](Console& c) { return c.Read(StateRead::AuxAttach); },
                 "02 85 03 83 53 01 00 A1"},
        SameCase{"ReadAnsweredWrongly", "get-all", kZeros, {},
                 [](Console& c) { return c.Read(StateRead::Crosspoints); }, "02 87 03 85 06 00 01 07 00 E2"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- What a report carries ---

struct ReportCase {
  const char* name;
  // Must fit the reply: the checks expect the report's kind to be the state asked for.
  StateRead read;
  const char* reply;
  // Called only once the outcome is Report and the optional is known to be filled, so it can use
  // the report directly.
  std::function<void(const SwitcherReport&)> check;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class TypedReport : public testing::TestWithParam<ReportCase> {};

TEST_P(TypedReport, CarriesTheValues) {
  const ReportCase& c = GetParam();
  Pair pair(Hex(c.reply));
  const OperationResult result = pair.program.Read(c.read);
  // Both checks are ASSERTs because the line after them dereferences the optional, which must not
  // happen when it is empty.
  ASSERT_EQ(result.outcome, Outcome::Report);
  ASSERT_TRUE(result.report.has_value());
  c.check(*result.report);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, TypedReport,
    testing::Values(
        ReportCase{"AllFourChannels", StateRead::Crosspoints, kAllFour,
                   [](const SwitcherReport& r) {
                     EXPECT_EQ(r.kind, StateRead::Crosspoints);
                     // The extra parentheses are needed: the preprocessor does not see braces as
                     // grouping, and the commas inside would split the macro's arguments.
                     EXPECT_EQ((std::array<int, 4>{r.crosspoints[0], r.crosspoints[1], r.crosspoints[2],
                                                   r.crosspoints[3]}),
                               (std::array<int, 4>{5, 9, 12, 18}));
                   }},
        // 0xC3: PGM, PST, Aux1 and Aux2 bits all set.
        ReportCase{"EveryLock", StateRead::DestLocks, "02 84 03 82 52 C3 E2",
                   [](const SwitcherReport& r) {
                     EXPECT_EQ(r.kind, StateRead::DestLocks);
                     for (bool locked : r.locks) EXPECT_TRUE(locked);
                   }},
        ReportCase{"BypassOn", StateRead::Bypass, "02 85 03 83 51 01 00 A3",
                   [](const SwitcherReport& r) {
                     EXPECT_EQ(r.kind, StateRead::Bypass);
                     EXPECT_TRUE(r.bypass);
                   }},
        ReportCase{"Aux1AttachedOnly", StateRead::AuxAttach, "02 85 03 83 53 01 00 A1",
                   [](const SwitcherReport& r) {
                     EXPECT_EQ(r.kind, StateRead::AuxAttach);
                     EXPECT_TRUE(r.auxAttach[0]);
                     // Checked as well as the attached one, so that swapped outputs, or one value
                     // given to both, would fail.
                     EXPECT_FALSE(r.auxAttach[1]);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// A 0 in a report names no source: that channel keeps what was read before.
TEST(TypedOperations, AZeroInAReportKeepsTheChannel) {
  // The first read is what gives PGM its 5. The second report has 00 in that place, and the result
  // must still say 5; without the first read there would be nothing to keep.
  Pair pair(Hex(kAllFour));
  ASSERT_EQ(pair.program.Read(StateRead::Crosspoints).outcome, Outcome::Report);
  AnswerFramesWith(pair.programLine, Hex("02 96 03 94 06 00 01 00 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 D1"));
  const OperationResult result = pair.program.Read(StateRead::Crosspoints);
  ASSERT_TRUE(result.report.has_value());
  EXPECT_EQ(result.report->crosspoints[0], 5);
  EXPECT_EQ(result.report->crosspoints[1], 9);
}

// kAllFour with PGM's 05 made 00. The last byte rises by the same five, from CC to D1, so the
// frame's sum stays right and the report is accepted rather than dropped as damaged.
const char* const kPgmZero = "02 96 03 94 06 00 01 00 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 D1";

// A channel the switcher took is the console's, as the window's edit makes
// it: a report that names no source for it then keeps the value set.
TEST(TypedOperations, ASetChannelIsKeptByAReportThatNamesNone) {
  struct Case {
    const char* button;
    std::array<const char*, 4> edits;
    Typed typed;
  };
  const Case cases[] = {
      {"set-pgm", {"7", "0", "0", "0"}, [](Console& c) { return c.SetCrosspoint(Destination::Pgm, 7); }},
      {"take", {"3", "7", "0", "0"}, [](Console& c) { return c.Take(3, 7); }},
      {"take-all", {"1", "2", "3", "4"},
       [](Console& c) {
         const std::uint8_t sources[kDestinationCount] = {1, 2, 3, 4};
         return c.TakeAll(sources);
       }},
  };
  // A new Pair for every case, so that no channel value set by one case can be what the next one
  // finds kept.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Pair pair(Hex("04"));
    for (int i = 0; i < 4; ++i) pair.view.edits[i] = c.edits[i];
    // Both sets must be accepted before the replies change, since the kept value is the one the
    // switcher took.
    ASSERT_EQ(pair.window.Run(*FindOperation(c.button)), Outcome::Accepted);
    ASSERT_EQ(c.typed(pair.program).outcome, Outcome::Accepted);
    // From here the lines answer with the report instead of 04; the requests above needed the
    // acknowledgement.
    AnswerFramesWith(pair.windowLine, Hex(kPgmZero));
    AnswerFramesWith(pair.programLine, Hex(kPgmZero));
    // The window reads as well, not just the program, so that both logs hold a set and a read and
    // can be compared whole at the end.
    ASSERT_EQ(pair.window.Run(*FindOperation("get-all")), Outcome::Report);
    const OperationResult read = pair.program.Read(StateRead::Crosspoints);
    ASSERT_TRUE(read.report.has_value());
    // The window's channel is the yardstick, not a literal. The report itself and the console's
    // own channel are checked separately, as a program may use either.
    EXPECT_EQ(read.report->crosspoints[0], pair.window.Channel(ChannelEdit::Pgm));
    EXPECT_EQ(pair.program.Channel(ChannelEdit::Pgm), pair.window.Channel(ChannelEdit::Pgm));
    EXPECT_EQ(pair.programLog.lines, pair.windowLog.lines);
  }
}

TEST(TypedOperations, AnAcknowledgedSetCarriesNoReport) {
  Pair pair(Hex("04"));
  const OperationResult result = pair.program.SetCrosspoint(Destination::Pgm, 5);
  EXPECT_EQ(result.outcome, Outcome::Accepted);
  EXPECT_EQ(result.message, "Set Succeed.");
  // A caller must therefore test the optional before reading it, even after a success.
  EXPECT_FALSE(result.report.has_value());
}

TEST(TypedOperations, ARefusedValueSendsNothingAndSaysWhy) {
  // The line would answer 04, so a frame sent by mistake would come back as Accepted and not as
  // Invalid.
  Pair pair(Hex("04"));
  const OperationResult result = pair.program.SetCrosspoint(Destination::Aux1, 0);
  EXPECT_EQ(result.outcome, Outcome::Invalid);
  EXPECT_EQ(result.message, "Please Set Aux1 Channel in middle of 1~18 ");
  // Meaningful because Pair emptied the opening's writes.
  EXPECT_TRUE(pair.programLine.writes.empty());
  // The message is this operation's, not one left from before.
  const OperationResult next = pair.program.SetCrosspoint(Destination::Pgm, 5);
  EXPECT_EQ(next.message, "Set Succeed.");
}

// --- The line's failures ---

TEST(TypedOperations, AFailedReadIsTheLineAndSaysWhich) {
  Pair pair(Hex("04"));
  // Set after the Pair is built, so the port opens normally and the failure falls on the
  // operation.
  pair.programLine.failReads = true;
  const OperationResult result = pair.program.Read(StateRead::Bypass);
  EXPECT_EQ(result.outcome, Outcome::ReadFailed);
  EXPECT_TRUE(result.lineFailed);
  // rfind with position 0 can match only at the start, so this is a prefix test; the reason after
  // the prefix is left open and printed if the check fails.
  EXPECT_EQ(pair.program.LineFailure().rfind("read failed: ", 0), 0u) << pair.program.LineFailure();
}

TEST(TypedOperations, SilenceOnAWorkingLineIsNoFailureOfTheLine) {
  Pair pair(Bytes{});
  // With no responder the request goes out and nothing comes back. The outcome is ReadFailed, the
  // same as for a broken line, so lineFailed is what tells the two apart.
  pair.programLine.responder = nullptr;
  const OperationResult result = pair.program.Read(StateRead::Bypass);
  EXPECT_EQ(result.outcome, Outcome::ReadFailed);
  EXPECT_FALSE(result.lineFailed);
  // The next exchange starts with no failure of the line noted.
  pair.programLine.failReads = true;
  // The flag is first made true here, so that the good read below shows it being cleared and not
  // merely never set.
  EXPECT_TRUE(pair.program.Read(StateRead::Bypass).lineFailed);
  pair.programLine.failReads = false;
  AnswerFramesWith(pair.programLine, Hex("02 85 03 83 51 01 00 A3"));
  EXPECT_FALSE(pair.program.Read(StateRead::Bypass).lineFailed);
}

TEST(TypedOperations, AFailedWriteIsTheLine) {
  Pair pair(Hex("04"));
  pair.programLine.failAllWrites = true;
  const OperationResult result = pair.program.SetBypass(true);
  EXPECT_EQ(result.outcome, Outcome::WriteFailed);
  EXPECT_TRUE(result.lineFailed);
  EXPECT_EQ(pair.program.LineFailure().rfind("write failed: ", 0), 0u) << pair.program.LineFailure();
}

// --- Why a port did not open ---

struct OpenCase {
  const char* name;
  // Prepares the fake line after the Console is built but before the port is opened.
  std::function<void(FakeSerialPlatform&)> script;
  PortGuard guard;
  const char* failureStart;  // of OpenFailure("LINE")
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class TypedOpening : public testing::TestWithParam<OpenCase> {};

// Opens a port that the script keeps from opening, then checks the outcome, the device and the
// wording of the failure. The device path must be told even though the opening failed.
TEST_P(TypedOpening, SaysWhyInOneWay) {
  const OpenCase& c = GetParam();
  FakeSerialPlatform line;
  MemoryLog log;
  Console console(line, &log);
  c.script(line);
  EXPECT_EQ(console.OpenPort("/dev/m2100-test", c.guard), Outcome::PortFailed);
  EXPECT_EQ(console.Device(), "/dev/m2100-test");
  // "LINE" is the caller's own word for the port and appears in the message in place of the device
  // path. Just the start is compared, as the reason follows it.
  EXPECT_EQ(console.OpenFailure("LINE").rfind(c.failureStart, 0), 0u) << console.OpenFailure("LINE");
}

// A guard that is switched on but finds no console to protect. The opening must then fail like an
// unguarded one, with "cannot open LINE: ", and not with a refusal by the guard.
PortGuard ConsoleHere() {
  PortGuard guard;
  guard.refuseSystemConsole = true;
  guard.consoles.dev = "/dev/m2100-test-folder";  // its "console" is no device: nothing matches
  return guard;
}

INSTANTIATE_TEST_SUITE_P(
    Openings, TypedOpening,
    testing::Values(OpenCase{"NoSuchDevice", [](FakeSerialPlatform& l) { l.devices = {"/dev/other"}; }, {},
                             "cannot open LINE: "},
                    OpenCase{"SettingsRefused", [](FakeSerialPlatform& l) { l.failSetLineSettings = true; }, {},
                             "LINE opened, but its line settings (38400 baud, 8 data bits, no parity, 1 stop bit) "
                             "could not be set: "},
                    OpenCase{"GuardedButNoConsole", [](FakeSerialPlatform& l) { l.devices = {"/dev/other"}; },
                             ConsoleHere(), "cannot open LINE: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TypedOpening, AnOpenedPortHasNoFailureToTell) {
  FakeSerialPlatform line;
  MemoryLog log;
  Console console(line, &log);
  EXPECT_EQ(console.OpenPort("com3"), Outcome::PortOpened);
  // Empty text, so a caller can ask for the failure without first looking at the outcome.
  EXPECT_EQ(console.OpenFailure("LINE"), "");
}

// --- A program's log timers ---

TEST(TypedOperations, AProgramServesTheLogTimersItself) {
  FakeSerialPlatform line;
  MemoryLog log;
  Console console(line, &log);
  // -1 stands for no timer waiting: nothing is due until a port has been opened.
  EXPECT_EQ(console.NextTimerDeadline(), -1);
  ASSERT_EQ(console.OpenCom("\\\\.\\COM1"), Outcome::PortOpened);
  const std::int64_t due = console.NextTimerDeadline();
  ASSERT_GE(due, 0);
  // Drops what the opening itself did to the log, leaving just the steps the timers cause.
  log.steps.clear();
  // The time is passed in, so the test needs no real waiting. One unit before the deadline nothing
  // may run; at the deadline itself the timer does.
  console.ServeTimers(due - 1);
  EXPECT_TRUE(log.steps.empty());
  console.ServeTimers(due);
  EXPECT_EQ(log.steps, Strings{"flush"});  // the flush comes due first
  // The deadline must move on once served; a loop that waits for it would otherwise wake again at
  // once, without end.
  EXPECT_GT(console.NextTimerDeadline(), due);
}

}  // namespace
