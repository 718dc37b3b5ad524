// What the journal is told of the line: each change of its condition once,
// with systemd's priority, and the start-up summary; and when a priority
// prefix is written at all.
#include "service/journal_listener.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/journal_stream.h"

namespace {

// Checks what the journal is told about the line and how that text is written. JournalListener
// stands in front of another listener: it turns changes of the line's condition into messages for
// a callback and passes each state and exchange on. CountingListener is that inner listener and
// counts what reaches it, while the callback collects the messages. The other tests check the
// priority prefix, the match of a device and inode pair, and the start-up summary as plain
// functions.
class CountingListener : public LineListener {
 public:
  void OnState(const SwitcherState&) override { ++states; }
  void OnExchange(const ServiceTraffic&) override { ++exchanges; }
  int states = 0;
  int exchanges = 0;
};

SwitcherState Line(LineCondition condition, const std::string& reason) {
  SwitcherState state;
  state.port = "COM1";
  state.line = condition;
  state.reason = reason;
  return state;
}

using Told = std::vector<std::pair<JournalPriority, std::string>>;

TEST(JournalListener, TellsEachChangeOfTheLineOnceAndHandsEveryStateOn) {
  CountingListener inner;
  Told told;
  // inner and told are declared before the listener, so they outlive it and the reference captured
  // by the callback stays valid.
  JournalListener journal(inner, [&told](JournalPriority p, const std::string& text) { told.emplace_back(p, text); });
  const std::string refused = "cannot open: no such device (No such file or directory)";
  // Eight states give six messages: the second Down and the second Up repeat the condition before
  // them and add none.
  const SwitcherState states[] = {
      Line(LineCondition::Down, refused),
      Line(LineCondition::Down, refused),  // the back-off's next try: nothing new
      Line(LineCondition::Up, ""),
      Line(LineCondition::Up, ""),  // a crosspoint changed: nothing for the journal
      Line(LineCondition::NoReply, "no reply within 5 s"),
      Line(LineCondition::Up, ""),
      Line(LineCondition::Down, "the line failed: Input/output error"),
      Line(LineCondition::Up, ""),
  };
  for (const SwitcherState& state : states) journal.OnState(state);
  // An exchange is handed on but adds no message, so the expected list below ends with the last
  // state.
  journal.OnExchange(ServiceTraffic{});
  // The first Up reads "up" although a Down came before it. Later ones read "back", after a
  // silence as well as after a failure, because the line had been up by then.
  const Told expected = {
      {JournalPriority::kWarning, "m2100d: line COM1 down: " + refused},
      {JournalPriority::kInfo, "m2100d: line COM1 up: the switcher answers"},
      {JournalPriority::kWarning, "m2100d: line COM1 silent: no reply within 5 s"},
      {JournalPriority::kInfo, "m2100d: line COM1 back: it answers again"},
      {JournalPriority::kWarning, "m2100d: line COM1 down: the line failed: Input/output error"},
      {JournalPriority::kInfo, "m2100d: line COM1 back: it answers again"},
  };
  EXPECT_EQ(told, expected);
  EXPECT_EQ(inner.states, 8);
  EXPECT_EQ(inner.exchanges, 1);
}

TEST(JournalLine, HasThePriorityPrefixOnlyForTheJournal) {
  // The number is the syslog level: 3 for an error, 4 for a warning, 6 for information. The line
  // feed is added with or without the prefix.
  EXPECT_EQ(JournalLineText(JournalPriority::kWarning, "m2100d: line COM1 down", true), "<4>m2100d: line COM1 down\n");
  EXPECT_EQ(JournalLineText(JournalPriority::kInfo, "m2100d: line COM1 up", true), "<6>m2100d: line COM1 up\n");
  EXPECT_EQ(JournalLineText(JournalPriority::kError, "m2100d: x", true), "<3>m2100d: x\n");
  EXPECT_EQ(JournalLineText(JournalPriority::kError, "m2100d: x", false), "m2100d: x\n");
}

TEST(JournalStream, NamesTheFileByDeviceAndInode) {
  struct Case {
    const char* value;
    bool names;
  };
  // The whole value has to be the device, one colon and the inode. An empty part, a sign, a
  // trailing letter or a third part makes it no match, even where the numbers begin correctly.
  const Case cases[] = {{"8:12345", true},  {"8:12346", false}, {"9:12345", false}, {"8:", false},
                        {":12345", false},  {"8", false},       {"", false},        {"8:12345x", false},
                        {"-8:12345", false}, {"8:12:345", false}};
  for (const Case& c : cases) EXPECT_EQ(JournalStreamNames(c.value, 8, 12345), c.names) << c.value;
}

TEST(StartSummary, NamesTheLineAndEveryAddress) {
  // Addresses are joined by commas, with "and" before the last one.
  EXPECT_EQ(StartSummary("tcp://127.0.0.1:4001", {"http://127.0.0.1:8100", "http://[::1]:8100", "text://127.0.0.1:8101"}),
            "m2100d: line tcp://127.0.0.1:4001, serving http://127.0.0.1:8100, http://[::1]:8100 and "
            "text://127.0.0.1:8101");
  EXPECT_EQ(StartSummary("/dev/ttyUSB0", {}), "m2100d: line /dev/ttyUSB0, serving no address");
  // The environment belongs to the whole process, so the variable is removed again below and later
  // tests do not see it. The port is given as "com7", yet the variable looked up has it in
  // capitals.
  setenv("M2100_COM7", "/dev/ttyUSB3", 1);
  EXPECT_EQ(StartSummary("com7", {"http://127.0.0.1:8100"}),
            "m2100d: line com7 (/dev/ttyUSB3, from M2100_COM7), serving http://127.0.0.1:8100");
  unsetenv("M2100_COM7");
}

}  // namespace
