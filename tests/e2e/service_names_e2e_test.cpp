// The names and presets against the simulator: kept across a restart, a
// damaged file warned of and left alone, a preset recalled as one TAKE ALL
// on the line, and a change told to a WebSocket client with what made it.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/file_text.h"
#include "tests/support/hex.h"
#include "tests/support/http_client.h"
#include "tests/support/service_fixture.h"
#include "tests/support/text_client.h"

namespace {

// Runs m2100d against the simulator with a names file in the fixture's directory and compares what
// HTTP, the text port and a WebSocket client report with the file on disk and the frames on the
// line. Each test starts the simulator, then the daemon, and waits for the line to be up before
// its first command. NamesFile() gives the same path throughout a test, so a test can write the
// file before the daemon starts, or start a second daemon on what the first one left.
class NamesTest : public ServiceTest {
 protected:
  std::string NamesFile() const { return dir_.Path() + "/names.json"; }
  // The idle poll is set to 0 so that its reads do not mix with the frames a test counts; `extra`
  // goes after the fixed arguments.
  void StartWithNames(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--poll", "0", "--labels", NamesFile()};
    args.insert(args.end(), extra.begin(), extra.end());
    StartDaemon(args);
  }
};

}  // namespace

TEST_F(NamesTest, NamesAndPresetsAreKeptAcrossARestartWithTheSameUniqueId) {
  StartSim();
  StartWithNames();
  ASSERT_TRUE(WaitForLine("up"));
  const Json before = State();
  EXPECT_EQ(before["labels"]["sources"][0], "Source 1");
  EXPECT_EQ(before["labels"]["dests"]["aux2"], "Aux 2");
  ASSERT_EQ(HttpPost(Port(), "/api/labels", R"({"sources":{"5":"Cam 5"},"dests":{"aux1":"Stage"}})").status, 200);
  ASSERT_EQ(HttpPost(Port(), "/api/presets", R"({"name":"Show open"})").status, 200);
  // Read while the daemon still runs: a change must be in the file once its reply has come, not
  // only after a clean stop.
  const Json written = Parse(FileText(NamesFile()));
  ASSERT_TRUE(written.is_object());
  const std::string id = written["unique_id"];
  EXPECT_EQ(id.size(), 12u);
  EXPECT_EQ(daemon_.Stop(), 0);

  // The simulator keeps running, so only what the daemon held in memory is lost between the two
  // starts.
  StartWithNames();
  ASSERT_TRUE(WaitForLine("up"));
  const Json after = State();
  // Commands number the sources from 1, the state's array from 0: source "5" is index 4.
  EXPECT_EQ(after["labels"]["sources"][4], "Cam 5");
  EXPECT_EQ(after["labels"]["dests"]["aux1"], "Stage");
  ASSERT_EQ(after["presets"].size(), 1u);
  EXPECT_EQ(after["presets"][0]["name"], "Show open");
  EXPECT_EQ(Parse(FileText(NamesFile()))["unique_id"], id);
}

TEST_F(NamesTest, ADamagedFileIsWarnedOfTheDefaultsServeAndTheFileIsLeftUntilAChange) {
  const std::string damaged = "{\"version\":1,\"labels\":";  // cut short
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the daemon starts.
  std::ofstream(NamesFile()) << damaged;
  StartSim();
  const std::string errors = dir_.Path() + "/stderr";
  // Started directly rather than through StartWithNames, to have the daemon's stderr in a file.
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "0", "--labels", NamesFile()}, false, errors));
  ASSERT_TRUE(WaitForLine("up"));
  EXPECT_EQ(State()["labels"]["sources"][17], "Source 18");
  EXPECT_NE(FileText(errors).find("names file " + NamesFile() + " is damaged"), std::string::npos) << FileText(errors);
  EXPECT_EQ(FileText(NamesFile()), damaged);
  // The first change replaces the damaged file with a whole one; the old bytes must survive beside
  // it under ".damaged".
  ASSERT_EQ(HttpPost(Port(), "/api/labels", R"({"sources":{"1":"Cam 1"}})").status, 200);
  EXPECT_EQ(Parse(FileText(NamesFile()))["labels"]["sources"][0], "Cam 1");
  EXPECT_EQ(FileText(NamesFile() + ".damaged"), damaged);
}

TEST_F(NamesTest, APresetIsRecalledAsOneTakeAllFrameThenItsReadBack) {
  const std::string frameLog = dir_.Path() + "/frames.log";
  StartSim({"--frame-log", frameLog});
  StartWithNames();
  ASSERT_TRUE(WaitForLine("up"));
  ASSERT_EQ(HttpPost(Port(), "/api/take-all", R"({"pgm":1,"pst":2,"aux1":3,"aux2":4})").status, 200);
  ASSERT_EQ(HttpPost(Port(), "/api/presets", R"({"name":"Wide"})").status, 200);
  // Moves all four outputs off the saved 1, 2, 3, 4, so that the recall has something to change on
  // each.
  ASSERT_EQ(HttpPost(Port(), "/api/take-all", R"({"pgm":5,"pst":6,"aux1":7,"aux2":8})").status, 200);
  // The count is also an index: requests[before] will be the first frame the recall sends.
  const std::size_t before = RequestFrames(frameLog).size();
  const HttpReply recalled = HttpPost(Port(), "/api/presets/recall", R"({"name":"Wide"})");
  ASSERT_EQ(recalled.status, 200) << recalled.body;
  EXPECT_EQ(Parse(recalled.body)["state"]["crosspoints"]["aux2"], 4);
  EXPECT_EQ(Parse(recalled.body)["state"]["by"].get<std::string>().rfind("http 127.0.0.1:", 0), 0u);
  std::vector<std::vector<std::uint8_t>> requests = RequestFrames(frameLog);
  // The frame log may trail the HTTP reply, so it is read again for up to 500 waits of 10 ms,
  // about 5 s.
  for (int i = 0; i < 500 && requests.size() < before + 2; ++i) {
    poll(nullptr, 0, 10);
    requests = RequestFrames(frameLog);
  }
  // Fatal, because the checks below index up to before + 1.
  ASSERT_EQ(requests.size(), before + 2);
  // TAKE ALL 1 2 3 4, as its worked frame has it; then one read.
  EXPECT_EQ(requests[before], Hex("02 96 01 94 06 00 01 01 00 06 00 02 02 00 06 00 40 03 00 06 00 80 04 00 F0"));
  EXPECT_NE(requests[before + 1].at(1), 0x96);

  const HttpReply unknown = HttpPost(Port(), "/api/presets/recall", R"({"name":"None such"})");
  EXPECT_EQ(unknown.status, 400);
  // Nothing is sent for an unknown name; the same count also shows that no late third frame
  // followed the recall.
  EXPECT_EQ(RequestFrames(frameLog).size(), before + 2);
}

TEST_F(NamesTest, AChangeByHttpReachesAWebSocketClientWithWhoMadeIt) {
  StartSim();
  StartWithNames();
  ASSERT_TRUE(WaitForLine("up"));
  const std::string command =
      std::string(M2100_WS_BY) + " ws://127.0.0.1:" + std::to_string(Port()) + "/api/ws 5 'Cam 5' 2>&1";
  FILE* watcher = popen(command.c_str(), "r");
  ASSERT_NE(watcher, nullptr);
  char line[1024];
  // The change may only be posted after "ready", or it could happen before the client listens. A
  // null from fgets becomes an empty string, which fails the comparison.
  ASSERT_EQ(std::string(std::fgets(line, sizeof line, watcher) != nullptr ? line : ""), "ready\n");
  ASSERT_EQ(HttpPost(Port(), "/api/labels", R"({"sources":{"5":"Cam 5"}})").status, 200);
  const std::string by = std::fgets(line, sizeof line, watcher) != nullptr ? line : "";
  // pclose waits for the helper to end and returns its exit status.
  EXPECT_EQ(pclose(watcher), 0);
  EXPECT_EQ(by.rfind("by http 127.0.0.1:", 0), 0u) << by;
}

TEST_F(NamesTest, TheTextPortNamesAndKeepsPresetsAndItsSubscribersHearWhoChangedIt) {
  StartSim();
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "0", "--labels", NamesFile()}, true));
  ASSERT_TRUE(WaitForLine("up"));
  TextClient watcher(daemon_.TextPort());
  ASSERT_EQ(watcher.Ask("SUBSCRIBE").rfind("OK ", 0), 0u);
  TextClient client(daemon_.TextPort());
  EXPECT_EQ(client.Ask("LABEL SOURCE 5 Cam 5").rfind("OK ", 0), 0u);
  EXPECT_EQ(client.Ask("LABEL DEST AUX1 Stage").rfind("OK ", 0), 0u);
  EXPECT_EQ(client.Ask("LABEL DEST AUX3 Stage").rfind("ER ", 0), 0u);
  EXPECT_EQ(client.Ask("TAKE ALL 1 2 3 4").rfind("OK ", 0), 0u);
  EXPECT_EQ(client.Ask("PRESET SAVE Show \"A\"").rfind("OK ", 0), 0u);
  // The quotes in the name are escaped in the listing, and the four numbers are the crosspoints
  // TAKE ALL had just set.
  EXPECT_EQ(client.Ask("PRESETS"), "OK \"Show \\\"A\\\"\"=1,2,3,4");
  EXPECT_EQ(client.Ask("PRESET DELETE Show \"A\"").rfind("OK ", 0), 0u);
  EXPECT_EQ(client.Ask("PRESETS"), "OK");
  // The watcher reads only now; what was pushed to it meanwhile waits in its connection, so this
  // is the oldest line.
  const std::string first = watcher.ReadLine();
  EXPECT_EQ(first.rfind("STATE ", 0), 0u);
  EXPECT_NE(first.find(" by=\"text 127.0.0.1:"), std::string::npos) << first;
  EXPECT_EQ(State()["labels"]["dests"]["aux1"], "Stage");
}

TEST_F(NamesTest, ARecallTheSwitcherRefusesChangesNothingAndSaysSo) {
  // A file written by hand, as an administrator might: one preset.
  std::ofstream(NamesFile())
      << R"({"version":1,"unique_id":"00000000abcd","labels":{"sources":["1","2","3","4","5","6","7","8","9",)"
      << R"("10","11","12","13","14","15","16","17","18"],"dests":{"pgm":"P","pst":"S","aux1":"A","aux2":"B"}},)"
      << R"("presets":[{"name":"Wide","crosspoints":{"pgm":5,"pst":6,"aux1":7,"aux2":8}}]})";
  // The switcher's 1 to 4 differ from the preset's 5 to 8 on every output, so even a partly
  // applied recall would show.
  StartSim({"--fault", "nak", "--sources", "1", "2", "3", "4"});
  StartWithNames();
  ASSERT_TRUE(WaitForLine("up"));
  const Json before = State();
  EXPECT_EQ(before["labels"]["dests"]["pgm"], "P");
  const HttpReply refused = HttpPost(Port(), "/api/presets/recall", R"({"name":"Wide"})");
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_EQ(Parse(refused.body)["error"], "refused");
  const Json after = State();
  for (const char* dest : {"pgm", "pst", "aux1", "aux2"}) EXPECT_EQ(after["crosspoints"][dest], before["crosspoints"][dest]);
  // Pins a real value: two states that both lacked the crosspoints would also compare equal in the
  // loop above.
  EXPECT_EQ(after["crosspoints"]["pgm"], 1);
}
