// The text port's names commands: a table of lines and what each gives.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "service/text/text_commands.h"

namespace {

// One row of the table: a line and what ReadTextCommand must make of it. When good is false only
// the line counts, since the test returns before it looks at the other columns; those then hold
// fillers.
struct NamesLineCase {
  const char* what;
  const char* line;
  bool good;
  CommandKind kind;
  const char* name;  // the name it carries
  // True for a LABEL DEST line, false for LABEL SOURCE. Compared only when kind is Label, so the
  // preset rows' false and 0 are never checked.
  bool dest;
  // Counted from 0 while the line counts sources from 1: "SOURCE 5" gives 4 and "SOURCE 18" gives
  // 17. For a destination it is the place in PGM, PST, AUX1, AUX2, so AUX1 gives 2.
  int index;
};

class NamesLines : public ::testing::TestWithParam<NamesLineCase> {};

TEST_P(NamesLines, GiveTheCommandWithItsNameAsWritten) {
  const NamesLineCase& c = GetParam();
  const auto read = ReadTextCommand(c.line);
  if (!c.good) {
    EXPECT_TRUE(std::holds_alternative<TextError>(read));
    // A refused line holds no Command, so the std::get below would throw.
    return;
  }
  ASSERT_TRUE(std::holds_alternative<Command>(read)) << std::get<TextError>(read).reason;
  const Command& command = std::get<Command>(read);
  EXPECT_EQ(command.kind, c.kind);
  // A label command carries its name inside labels, one entry for the one line; a preset command
  // carries it in name.
  if (c.kind == CommandKind::Label) {
    // ASSERT rather than EXPECT: labels[0] below must not be read from an empty list.
    ASSERT_EQ(command.labels.size(), 1u);
    EXPECT_EQ(command.labels[0].name, c.name);
    EXPECT_EQ(command.labels[0].dest, c.dest);
    EXPECT_EQ(command.labels[0].index, c.index);
  } else {
    EXPECT_EQ(command.name, c.name);
  }
}

// Short for the table's sake. Refused rows use it as a filler too, even those whose line starts
// with PRESET.
constexpr CommandKind L = CommandKind::Label;

// Names keep their letter case and inner blanks, whatever the case of the verb. Source numbers are
// tried at both ends, with 18 read and 0 and 19 refused, and a name of 33 characters is refused.
// The last argument names each test after its what column, so that must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Names, NamesLines,
    ::testing::Values(
        NamesLineCase{"Source", "LABEL SOURCE 5 Cam 5", true, L, "Cam 5", false, 4},
        NamesLineCase{"LowerCaseVerbKeepsNameCase", "label source 18 wide Shot", true, L, "wide Shot", false, 17},
        NamesLineCase{"InnerBlanksKeptEndsTrimmed", "LABEL SOURCE 1   a  b  ", true, L, "a  b", false, 0},
        NamesLineCase{"Dest", "LABEL DEST AUX1 Stage", true, L, "Stage", true, 2},
        NamesLineCase{"DestPgm", "LABEL DEST pgm On air", true, L, "On air", true, 0},
        NamesLineCase{"SourceNineteen", "LABEL SOURCE 19 X", false, L, "", false, 0},
        NamesLineCase{"SourceZero", "LABEL SOURCE 0 X", false, L, "", false, 0},
        NamesLineCase{"DestUnknown", "LABEL DEST AUX3 X", false, L, "", false, 0},
        NamesLineCase{"NoName", "LABEL SOURCE 5", false, L, "", false, 0},
        NamesLineCase{"NameTooLong", "LABEL SOURCE 5 123456789012345678901234567890123", false, L, "", false, 0},
        NamesLineCase{"NotSourceOrDest", "LABEL INPUT 5 X", false, L, "", false, 0},
        NamesLineCase{"Save", "PRESET SAVE Show open", true, CommandKind::PresetSave, "Show open", false, 0},
        NamesLineCase{"Recall", "preset recall Show open", true, CommandKind::PresetRecall, "Show open", false, 0},
        NamesLineCase{"Delete", "PRESET DELETE x", true, CommandKind::PresetDelete, "x", false, 0},
        NamesLineCase{"PresetNoName", "PRESET SAVE", false, L, "", false, 0},
        NamesLineCase{"PresetUnknownVerb", "PRESET LOAD x", false, L, "", false, 0}),
    [](const ::testing::TestParamInfo<NamesLineCase>& info) { return info.param.what; });

TEST(NamesLines, PresetsIsARequestAndItsAnswerQuotesEachName) {
  const auto read = ReadTextCommand("presets");
  ASSERT_TRUE(std::holds_alternative<TextRequest>(read));
  EXPECT_EQ(std::get<TextRequest>(read), TextRequest::Presets);
  SwitcherState state;
  // One name holds quotes and the other a backslash, the two characters that need escaping inside
  // a quoted word. In the answer each gets a backslash before it, so b\c is sent as "b\\c".
  state.names.presets.push_back(Preset{"Show \"A\"", {1, 2, 3, 4}});
  state.names.presets.push_back(Preset{"b\\c", {18, 17, 16, 15}});
  EXPECT_EQ(PresetsAnswer(state), "OK \"Show \\\"A\\\"\"=1,2,3,4 \"b\\\\c\"=18,17,16,15");
}

TEST(NamesLines, AStateLineNamesWhatMadeTheChange) {
  SwitcherState state;
  state.by = "http 127.0.0.1:40112";
  const std::string line = StateLine(state);
  const std::string end = " by=\"http 127.0.0.1:40112\"\r\n";
  // Guards the subtraction below: the sizes are unsigned, so a line shorter than the ending would
  // wrap round to a huge start and make substr throw.
  ASSERT_GT(line.size(), end.size());
  // Compares only the tail, so the test holds whatever the words before it are, but by must be the
  // last word before the line end.
  EXPECT_EQ(line.substr(line.size() - end.size()), end);
}

}  // namespace
