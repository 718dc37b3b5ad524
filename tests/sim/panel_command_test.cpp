// The switcher's own panel: each line's words read into a change of state,
// or refused with a reason and no change.
#include "sim/panel_command.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Feeds single panel lines to `ReadPanelLine` and applies the resulting command to a default state
// with `ApplyPanelCommand`. Each row of the table falls into one of three outcomes: a command,
// silence, or an error text. For a command, the row's own `change` edits a second default state
// and the two must end up equal. A last test runs several lines against one state, to show
// switching off and the precedence over locks.
struct PanelCase {
  const char* name;
  const char* line;
  // What the line does to the default state; null for a line that is
  // refused (or, with `quiet`, one that does nothing).
  std::function<void(SwitcherState&)> change;
  bool quiet = false;
  const char* errorHas = "";  // a refusal names this
};

// GoogleTest finds this by the argument's type; without it a failing case would be printed as raw
// bytes.
void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

// Compares field by field, so a field added to `SwitcherState` has to be added here too, or a
// command that wrongly changes it would go unnoticed.
bool SameState(const SwitcherState& a, const SwitcherState& b) {
  for (int i = 0; i < 4; ++i) {
    if (a.source[i] != b.source[i] || a.locked[i] != b.locked[i]) return false;
  }
  return a.bypass == b.bypass && a.auxAttach[0] == b.auxAttach[0] && a.auxAttach[1] == b.auxAttach[1];
}

// A row whose command leaves the default state as it was, such as `UNLOCK PST` or `BYPASS OFF`,
// still needs an empty lambda: a null `change` would say that no command is read at all. Sources
// are refused by form as well as by range: `005` has the value 5 but one digit too many, and `+3`
// carries a sign. Both get the same "1 to 18" text as 0 and 19.
const PanelCase kCases[] = {
    {"pgm_source", "PGM 5", [](SwitcherState& s) { s.source[0] = 5; }},
    {"pst_source_lower_case", "pst 7", [](SwitcherState& s) { s.source[1] = 7; }},
    {"aux1_source_first_channel", "AUX1 1", [](SwitcherState& s) { s.source[2] = 1; }},
    {"aux2_source_last_channel", "Aux2 18", [](SwitcherState& s) { s.source[3] = 18; }},
    {"spaces_tabs_and_carriage_return", " \tPGM\t 9 \r", [](SwitcherState& s) { s.source[0] = 9; }},
    {"lock_pgm", "LOCK PGM", [](SwitcherState& s) { s.locked[0] = true; }},
    {"lock_aux2", "lock aux2", [](SwitcherState& s) { s.locked[3] = true; }},
    {"unlock_pst", "UNLOCK PST", [](SwitcherState&) {}},
    {"bypass_on", "BYPASS ON", [](SwitcherState& s) { s.bypass = 1; }},
    {"bypass_off", "BYPASS OFF", [](SwitcherState&) {}},
    {"attach_aux1_on", "ATTACH AUX1 ON", [](SwitcherState& s) { s.auxAttach[0] = 1; }},
    {"attach_aux2_on", "ATTACH AUX2 on", [](SwitcherState& s) { s.auxAttach[1] = 1; }},
    {"empty_line", "", nullptr, true},
    {"blank_line", "  \t ", nullptr, true},
    {"comment", "# PGM 5", nullptr, true},
    {"source_zero", "PGM 0", nullptr, false, "1 to 18"},
    {"source_19", "PGM 19", nullptr, false, "1 to 18"},
    {"source_not_a_number", "PST five", nullptr, false, "1 to 18"},
    {"source_negative", "AUX1 -3", nullptr, false, "1 to 18"},
    {"source_with_sign", "AUX1 +3", nullptr, false, "1 to 18"},
    {"source_not_ascii", "AUX1 \xD9\xA3", nullptr, false, "1 to 18"},
    {"source_three_digits", "PGM 005", nullptr, false, "1 to 18"},
    {"source_missing", "PGM", nullptr, false, "expected"},
    {"source_one_word_too_many", "PGM 5 6", nullptr, false, "expected"},
    {"unknown_word", "TAKE", nullptr, false, "expected PGM|PST|AUX1|AUX2 N"},
    {"lock_without_dest", "LOCK", nullptr, false, "LOCK PGM|PST|AUX1|AUX2"},
    {"lock_unknown_dest", "UNLOCK AUX3", nullptr, false, "UNLOCK PGM|PST|AUX1|AUX2"},
    {"bypass_without_state", "BYPASS", nullptr, false, "BYPASS ON|OFF"},
    {"bypass_as_number", "BYPASS 1", nullptr, false, "BYPASS ON|OFF"},
    {"attach_pgm", "ATTACH PGM ON", nullptr, false, "ATTACH AUX1|AUX2 ON|OFF"},
    {"attach_without_state", "ATTACH AUX1", nullptr, false, "ATTACH AUX1|AUX2 ON|OFF"},
    {"attach_bad_state", "ATTACH AUX2 YES", nullptr, false, "ATTACH AUX1|AUX2 ON|OFF"},
};

class PanelLineTest : public testing::TestWithParam<PanelCase> {};

TEST_P(PanelLineTest, ChangesWhatItSaysOrNothing) {
  const PanelCase& c = GetParam();
  std::optional<PanelCommand> command;
  const auto error = ReadPanelLine(c.line, command);
  SwitcherState expected;
  SwitcherState actual;
  if (c.change) {
    // These two must be ASSERTs, since `*command` is read below and is valid only when a command
    // was produced. The streamed `*error` is evaluated only if the check fails, which is when an
    // error exists.
    ASSERT_FALSE(error) << *error;
    ASSERT_TRUE(command);
    c.change(expected);
    ApplyPanelCommand(*command, actual);
  } else if (c.quiet) {
    EXPECT_FALSE(error) << *error;
    EXPECT_FALSE(command);
  } else {
    ASSERT_TRUE(error);
    // In this branch nothing is applied, so an empty `command` is what shows that a refused line
    // cannot change the state.
    EXPECT_FALSE(command);
    EXPECT_NE(error->find(c.errorHas), std::string::npos) << *error;
    EXPECT_NE(error->find(c.line), std::string::npos) << "the refusal quotes the line: " << *error;
  }
  EXPECT_TRUE(SameState(actual, expected));
}

// The row's name becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, PanelLineTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Off commands turn off what was on; a panel's source goes past a remote lock.
TEST(PanelCommand, OffUnlocksAndSourcesGoPastLocks) {
  SwitcherState state;
  state.locked[1] = true;
  state.bypass = 1;
  state.auxAttach[1] = 1;
  // The order matters for the last two: PGM is locked before `PGM 12` is applied, so source 12 at
  // the end shows that the lock did not hold the panel back.
  for (const char* line : {"UNLOCK PST", "BYPASS OFF", "ATTACH AUX2 OFF", "LOCK PGM", "PGM 12"}) {
    // Declared inside the loop so that a command left from the line before cannot pass for this
    // one's.
    std::optional<PanelCommand> command;
    ASSERT_FALSE(ReadPanelLine(line, command)) << line;
    ApplyPanelCommand(*command, state);
  }
  EXPECT_FALSE(state.locked[1]);
  EXPECT_EQ(state.bypass, 0);
  EXPECT_EQ(state.auxAttach[1], 0);
  EXPECT_TRUE(state.locked[0]);
  EXPECT_EQ(state.source[0], 12);
}

}  // namespace
