// The JSON readers' names commands: a table of bodies and what each gives.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "service/http/json_commands.h"

namespace {

struct NamesBodyCase {
  // Becomes the test's name through the lambda below, so it has to be unique and free of blanks
  // and punctuation.
  const char* what;
  const char* route;
  const char* body;
  // An entry inside a part is given by its path, such as "sources.19". An empty string is not the
  // same as null: it expects an error that belongs to no single field.
  const char* field;  // the error's field; null when the body is good
};

class NamesBodies : public ::testing::TestWithParam<NamesBodyCase> {};

// Checks only the field of an error; the message is printed to help when a row fails.
TEST_P(NamesBodies, GiveACommandOrNameTheFieldAtFault) {
  const auto read = ReadJsonCommand(GetParam().route, GetParam().body);
  if (GetParam().field == nullptr) {
    // The streamed part is evaluated only when the assertion fails, so std::get does not throw for
    // a good body.
    ASSERT_TRUE(std::holds_alternative<Command>(read)) << std::get<CommandError>(read).message;
  } else {
    ASSERT_TRUE(std::holds_alternative<CommandError>(read));
    EXPECT_EQ(std::get<CommandError>(read).field, GetParam().field) << std::get<CommandError>(read).message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamesBodies,
    ::testing::Values(
        NamesBodyCase{"SourceAndDest", "labels", R"({"sources":{"5":"Cam 5"},"dests":{"aux1":"Stage"}})", nullptr},
        NamesBodyCase{"SourcesAlone", "labels", R"({"sources":{"1":"A","18":"B"}})", nullptr},
        NamesBodyCase{"SourceNineteen", "labels", R"({"sources":{"19":"A"}})", "sources.19"},
        NamesBodyCase{"SourceZero", "labels", R"({"sources":{"0":"A"}})", "sources.0"},
        NamesBodyCase{"SourceLeadingZero", "labels", R"({"sources":{"05":"A"}})", "sources.05"},
        NamesBodyCase{"SourceWord", "labels", R"({"sources":{"five":"A"}})", "sources.five"},
        NamesBodyCase{"DestUnknown", "labels", R"({"dests":{"aux3":"A"}})", "dests.aux3"},
        NamesBodyCase{"NameEmpty", "labels", R"({"dests":{"pgm":""}})", "dests.pgm"},
        NamesBodyCase{"NameTooLong", "labels", R"({"sources":{"2":"123456789012345678901234567890123"}})",
                      "sources.2"},
        NamesBodyCase{"NameControl", "labels", R"({"sources":{"3":"a\u0007b"}})", "sources.3"},
        NamesBodyCase{"NameNumber", "labels", R"({"sources":{"3":3}})", "sources.3"},
        NamesBodyCase{"SourcesNotObject", "labels", R"({"sources":["a"]})", "sources"},
        NamesBodyCase{"UnknownPart", "labels", R"({"inputs":{"1":"a"}})", "inputs"},
        NamesBodyCase{"NoNames", "labels", R"({})", ""},
        NamesBodyCase{"PresetSave", "presets", R"({"name":"Show"})", nullptr},
        NamesBodyCase{"PresetRecall", "presets/recall", R"({"name":"Show"})", nullptr},
        NamesBodyCase{"PresetDelete", "presets/delete", R"({"name":"Show"})", nullptr},
        NamesBodyCase{"PresetNoName", "presets", R"({})", "name"},
        NamesBodyCase{"PresetEmptyName", "presets/recall", R"({"name":""})", "name"},
        NamesBodyCase{"PresetExtraField", "presets", R"({"name":"A","pgm":1})", "pgm"},
        NamesBodyCase{"PresetNameTwice", "presets", R"({"name":"A","name":"B"})", ""}),
    [](const ::testing::TestParamInfo<NamesBodyCase>& info) { return info.param.what; });

// The rows above are registered under Names/NamesBodies, so this plain TEST can share the name
// without clashing with their fixture.
TEST(NamesBodies, ALabelsBodyGivesEveryNameWithItsPlace) {
  const auto read = ReadJsonCommand("labels", R"({"sources":{"5":"Cam 5"},"dests":{"aux1":"Stage"}})");
  ASSERT_TRUE(std::holds_alternative<Command>(read));
  const Command& c = std::get<Command>(read);
  EXPECT_EQ(c.kind, CommandKind::Label);
  // Has to stop the test on a mismatch, since both elements are indexed next.
  ASSERT_EQ(c.labels.size(), 2u);
  // Picks the two edits by their dest flag, so the test does not depend on the order in which the
  // reader lists them.
  const LabelEdit& dest = c.labels[0].dest ? c.labels[0] : c.labels[1];
  const LabelEdit& source = c.labels[0].dest ? c.labels[1] : c.labels[0];
  // The key "5" becomes index 4, counted from zero, unlike a crosspoint's source, which keeps its
  // number.
  EXPECT_EQ(source.index, 4);
  EXPECT_EQ(source.name, "Cam 5");
  EXPECT_EQ(dest.index, 2);
  EXPECT_EQ(dest.name, "Stage");
}

TEST(NamesBodies, AWebSocketMessageNamesTheSameCommands) {
  std::string id;
  const auto read = ReadSocketCommand(R"({"id":7,"command":"presets/recall","name":"Show"})", id);
  ASSERT_TRUE(std::holds_alternative<Command>(read));
  // The route's slash is part of the command's name on the socket too.
  EXPECT_EQ(std::get<Command>(read).kind, CommandKind::PresetRecall);
  EXPECT_EQ(std::get<Command>(read).name, "Show");
  EXPECT_EQ(id, "7");
}

}  // namespace

#include <nlohmann/json.hpp>

#include "service/http/api_json.h"

namespace {

// Sets one source label and one preset and leaves the rest at its defaults, so the test can tell
// set names from default ones. Index 4 is source 5, and the preset's channels run pgm, pst, aux1,
// aux2.
SwitcherState Named() {
  SwitcherState state;
  state.seq = 7;
  state.by = "ws 127.0.0.1:40200";
  state.names.sources[4] = "Cam 5";
  state.names.presets.push_back(Preset{"Show", {1, 2, 3, 4}});
  return state;
}

// The whole state carries the names (GET /api/state, the state on connect,
// a command's answer); an event only when they changed, so that a
// crosspoint's change, which goes to every client, stays small.
TEST(NamesJson, TheStateCarriesLabelsPresetsAndByAndAnEventOnlyWhenTheyChanged) {
  const nlohmann::json state = nlohmann::json::parse(StateJson(Named()));
  // All 18 sources are listed although only one was given a name.
  EXPECT_EQ(state["labels"]["sources"].size(), 18u);
  EXPECT_EQ(state["labels"]["sources"][4], "Cam 5");
  // Named() does not set this label, so the text is the default one.
  EXPECT_EQ(state["labels"]["dests"]["aux1"], "Aux 1");
  EXPECT_EQ(state["presets"][0]["name"], "Show");
  EXPECT_EQ(state["presets"][0]["crosspoints"]["aux2"], 4);
  EXPECT_EQ(state["by"], "ws 127.0.0.1:40200");
  const nlohmann::json changed = nlohmann::json::parse(StateEvent(Named(), true));
  EXPECT_EQ(changed["state"]["labels"]["sources"][4], "Cam 5");
  const nlohmann::json other = nlohmann::json::parse(StateEvent(Named(), false));
  // Asked with contains(), because operator[] on a const object requires the key to exist.
  EXPECT_FALSE(other["state"].contains("labels"));
  EXPECT_FALSE(other["state"].contains("presets"));
  EXPECT_EQ(other["state"]["by"], "ws 127.0.0.1:40200");
  const CommandResult result{CommandStatus::Accepted, "saved", Named()};
  EXPECT_EQ(nlohmann::json::parse(CommandAnswer(result).body)["state"]["labels"]["sources"][4], "Cam 5");
  // This answer holds the presets at its top level, not under "state" as the command's answer
  // does.
  const nlohmann::json presets = nlohmann::json::parse(PresetsAnswer(Named()).body);
  EXPECT_EQ(presets["presets"][0]["crosspoints"]["pgm"], 1);
}

}  // namespace
