// m2100d's Videohub port against the simulator on a pseudo-terminal: the
// dump, every request's ACK or NAK, changes both ways between it and
// HTTP/WebSocket, the locks across two clients, a protected output, a
// burst of routes, the line lost and back, and the allow-list.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/run_process.h"
#include "tests/support/service_fixture.h"
#include "tests/support/videohub_client.h"

namespace {

class VideohubTest : public ServiceTest {
 protected:
  // m2100d with "--videohub 127.0.0.1:0" and `extra`, the line up.
  void StartHub(std::vector<std::string> extra = {}, const std::string& errorFile = "") {
    std::vector<std::string> args = {"--port", Line(), "--no-log", "--videohub", "127.0.0.1:0"};
    if (std::find(extra.begin(), extra.end(), "--poll") == extra.end()) extra.insert(extra.end(), {"--poll", "0"});
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(daemon_.Start(args, false, errorFile)) << daemon_.Error();
    hubPort_ = daemon_.NextPort();
    ASSERT_GT(hubPort_, 0) << daemon_.Error();
    ASSERT_TRUE(WaitForLine("up"));
  }

  // A client that has read its dump.
  std::unique_ptr<VideohubClient> Client(const char* from = "127.0.0.1") {
    auto client = std::make_unique<VideohubClient>(hubPort_, from);
    EXPECT_TRUE(client->Connected());
    EXPECT_FALSE(client->Dump().empty());
    return client;
  }

  int hubPort_ = 0;
};

std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

const HubBlock* Find(const std::vector<HubBlock>& blocks, const std::string& header) {
  for (const HubBlock& block : blocks) {
    if (block.header == header) return &block;
  }
  return nullptr;
}

TEST_F(VideohubTest, TheDumpShowsAnEighteenByFourRouterAndItsState) {
  StartSim({"--sources", "5", "6", "7", "8"});
  StartHub({"--name", "Studio A"});
  VideohubClient client(hubPort_);
  const std::vector<HubBlock> dump = client.Dump();
  std::vector<std::string> headers;
  for (const HubBlock& block : dump) headers.push_back(block.header);
  EXPECT_EQ(headers, (std::vector<std::string>{"PROTOCOL PREAMBLE:", "VIDEOHUB DEVICE:", "INPUT LABELS:",
                                               "OUTPUT LABELS:", "VIDEO OUTPUT LOCKS:", "VIDEO OUTPUT ROUTING:",
                                               "END PRELUDE:"}));
  ASSERT_EQ(dump.size(), 7u);
  ASSERT_EQ(dump[0].lines.size(), 1u);
  EXPECT_EQ(dump[0].lines[0].rfind("Version: 2.", 0), 0u) << dump[0].lines[0];
  const std::vector<std::string>& device = dump[1].lines;
  ASSERT_EQ(device.size(), 9u);
  EXPECT_EQ(device[0], "Device present: true");
  EXPECT_NE(device[1].find("M2100"), std::string::npos) << device[1];
  EXPECT_EQ(device[2], "Friendly name: Studio A");
  EXPECT_EQ(device[3].size(), std::string("Unique ID: ").size() + 12) << device[3];
  EXPECT_EQ((std::vector<std::string>(device.begin() + 4, device.end())),
            (std::vector<std::string>{"Video inputs: 18", "Video processing units: 0", "Video outputs: 4",
                                      "Video monitoring outputs: 0", "Serial ports: 0"}));
  ASSERT_EQ(dump[2].lines.size(), 18u);
  EXPECT_EQ(dump[2].lines[0], "0 Source 1");
  EXPECT_EQ(dump[2].lines[17], "17 Source 18");
  EXPECT_EQ(dump[3].lines, (std::vector<std::string>{"0 PGM", "1 PST", "2 Aux 1", "3 Aux 2"}));
  EXPECT_EQ(dump[4].lines, (std::vector<std::string>{"0 U", "1 U", "2 U", "3 U"}));
  EXPECT_EQ(dump[5].lines, (std::vector<std::string>{"0 4", "1 5", "2 6", "3 7"}));
}

struct RequestCase {
  const char* name;
  const char* block;
  const char* answer;
  const char* then;  // the header of a block that follows the ACK at once, or ""
};

const RequestCase kRequestCases[] = {
    {"ping", "PING:\n\n", "ACK", ""},
    {"a route", "VIDEO OUTPUT ROUTING:\n0 9\n\n", "ACK", ""},
    {"routes in CR LF", "VIDEO OUTPUT ROUTING:\r\n1 10\r\n2 11\r\n\r\n", "ACK", ""},
    {"an output out of range", "VIDEO OUTPUT ROUTING:\n4 1\n\n", "NAK", ""},
    {"an input out of range", "VIDEO OUTPUT ROUTING:\n0 18\n\n", "NAK", ""},
    {"a line it cannot read", "VIDEO OUTPUT ROUTING:\n0 x\n\n", "NAK", ""},
    {"a good line then a bad one, refused whole", "VIDEO OUTPUT ROUTING:\n0 1\n0 banana\n\n", "NAK", ""},
    {"a lock", "VIDEO OUTPUT LOCKS:\n3 O\n\n", "ACK", ""},
    {"a lock letter it does not know", "VIDEO OUTPUT LOCKS:\n3 X\n\n", "NAK", ""},
    {"an unlock", "VIDEO OUTPUT LOCKS:\n3 U\n\n", "ACK", ""},
    {"input labels: not changed here", "INPUT LABELS:\n0 Cam 1\n\n", "NAK", ""},
    {"output labels: not changed here", "OUTPUT LABELS:\n0 Main\n\n", "NAK", ""},
    {"a block it does not know", "FROB:\n\n", "NAK", ""},
    {"a router's own status block", "VIDEO INPUT STATUS:\n0 BNC\n\n", "NAK", ""},
    {"a header that is no header", "hello there\n\n", "NAK", ""},
    {"a bare header asks for its block", "OUTPUT LABELS:\n\n", "ACK", "OUTPUT LABELS:"},
    {"the routes asked for", "VIDEO OUTPUT ROUTING:\n\n", "ACK", "VIDEO OUTPUT ROUTING:"},
    {"the device asked for", "VIDEOHUB DEVICE:\n\n", "ACK", "VIDEOHUB DEVICE:"},
};

TEST_F(VideohubTest, EveryRequestIsAnsweredAckOrNakAndANakChangesNothing) {
  StartSim({"--sources", "1", "2", "3", "4"});
  StartHub();
  const auto client = Client();
  for (const RequestCase& c : kRequestCases) {
    SCOPED_TRACE(c.name);
    client->Send(c.block);
    ASSERT_EQ(client->Answer(), c.answer);
    if (*c.then != '\0') {
      EXPECT_EQ(client->ReadBlock().header, c.then);
    }
  }
  // The routes ACKed were made; none of the NAKed ones was. The last ones'
  // update may have come inside the routing block asked for, which the
  // loop read: the state is asked instead (at most 3 s).
  Json state = State();
  for (int i = 0; i < 150 && state["crosspoints"]["aux1"] != 12; ++i) {
    poll(nullptr, 0, 20);
    state = State();
  }
  EXPECT_EQ(state["crosspoints"]["pgm"], 10);
  EXPECT_EQ(state["crosspoints"]["pst"], 11);
  EXPECT_EQ(state["crosspoints"]["aux1"], 12);
  EXPECT_EQ(state["crosspoints"]["aux2"], 4);
  EXPECT_EQ(state["locks"]["aux2"], false);
}

TEST_F(VideohubTest, ChangesGoBothWaysBetweenVideohubAndHttpAndWebSocket) {
  StartSim({"--sources", "1", "2", "3", "4"});
  StartHub();
  const auto client = Client();
  const auto other = Client();
  ASSERT_EQ(HttpPost(Port(), "/api/crosspoint", R"({"dest":"pst","source":15})").status, 200);
  EXPECT_TRUE(client->Await("VIDEO OUTPUT ROUTING:", "1 14"));

  const std::string command =
      std::string(M2100_WS_WATCH) + " ws://127.0.0.1:" + std::to_string(Port()) + "/api/ws 17 2>&1";
  FILE* watcher = popen(command.c_str(), "r");
  ASSERT_NE(watcher, nullptr);
  char line[1024];
  ASSERT_STREQ(std::fgets(line, sizeof line, watcher), "ready\n");
  client->Send("VIDEO OUTPUT ROUTING:\n3 16\n\n");
  EXPECT_EQ(client->Answer(), "ACK");
  EXPECT_TRUE(other->Await("VIDEO OUTPUT ROUTING:", "3 16"));
  const std::string seen = std::fgets(line, sizeof line, watcher) != nullptr ? line : "";
  EXPECT_EQ(seen.rfind("seqs ", 0), 0u) << seen;
  EXPECT_EQ(pclose(watcher), 0);
  EXPECT_EQ(State()["crosspoints"]["aux2"], 17);
  // The traffic record names the client.
  const Json traffic = Parse(HttpGet(Port(), "/api/traffic?since=0").body);
  EXPECT_NE(traffic.dump().find("\"videohub 127.0.0.1:"), std::string::npos);
}

// The service's names are the router's labels: a change by HTTP reaches
// every Videohub client as the lines that changed.
TEST_F(VideohubTest, NamesGivenOverHttpAreTheRoutersLabels) {
  StartSim();
  StartHub();
  const auto client = Client("127.0.0.1");  // its dump said "4 Source 5"
  ASSERT_EQ(HttpPost(Port(), "/api/labels", R"({"sources":{"5":"Cam 5"},"dests":{"aux1":"Stage"}})").status, 200);
  EXPECT_TRUE(client->Await("INPUT LABELS:", "4 Cam 5"));
  EXPECT_TRUE(client->Await("OUTPUT LABELS:", "2 Stage"));
}

TEST_F(VideohubTest, ALockIsOToItsOwnerAndLToOthersAndOnlyTheOwnerOpensIt) {
  StartSim({"--sources", "1", "2", "3", "4"});
  StartHub();
  const auto a = Client("127.0.0.1");
  const auto b = Client("127.0.0.2");
  a->Send("VIDEO OUTPUT LOCKS:\n2 O\n\n");
  ASSERT_EQ(a->Answer(), "ACK");
  EXPECT_TRUE(a->Await("VIDEO OUTPUT LOCKS:", "2 O"));
  EXPECT_TRUE(b->Await("VIDEO OUTPUT LOCKS:", "2 L"));
  EXPECT_EQ(State()["locks"]["aux1"], true);

  // Another's U, F (not allowed here) and route change nothing: each is
  // answered with the status as it is.
  const std::pair<const char*, const char*> refused[] = {
      {"VIDEO OUTPUT LOCKS:\n2 U\n\n", "2 L"}, {"VIDEO OUTPUT LOCKS:\n2 F\n\n", "2 L"}, {"VIDEO OUTPUT LOCKS:\n2 O\n\n", "2 L"}};
  for (const auto& [request, status] : refused) {
    b->Send(request);
    ASSERT_EQ(b->Answer(), "ACK");
    EXPECT_TRUE(b->Await("VIDEO OUTPUT LOCKS:", status)) << request;
  }
  b->Send("VIDEO OUTPUT ROUTING:\n2 9\n\n");
  ASSERT_EQ(b->Answer(), "ACK");
  EXPECT_TRUE(b->Await("VIDEO OUTPUT ROUTING:", "2 2"));
  EXPECT_EQ(State()["locks"]["aux1"], true);
  EXPECT_EQ(State()["crosspoints"]["aux1"], 3);

  a->Send("VIDEO OUTPUT LOCKS:\n2 U\n\n");
  ASSERT_EQ(a->Answer(), "ACK");
  EXPECT_TRUE(a->Await("VIDEO OUTPUT LOCKS:", "2 U"));
  EXPECT_TRUE(b->Await("VIDEO OUTPUT LOCKS:", "2 U"));

  // A lock made by HTTP is nobody's here.
  ASSERT_EQ(HttpPost(Port(), "/api/lock", R"({"dest":"aux2","locked":true})").status, 200);
  EXPECT_TRUE(a->Await("VIDEO OUTPUT LOCKS:", "3 L"));
  EXPECT_TRUE(b->Await("VIDEO OUTPUT LOCKS:", "3 L"));
  a->Send("VIDEO OUTPUT LOCKS:\n3 U\n\n");
  ASSERT_EQ(a->Answer(), "ACK");
  EXPECT_TRUE(a->Await("VIDEO OUTPUT LOCKS:", "3 L"));
  EXPECT_EQ(State()["locks"]["aux2"], true);
}

TEST_F(VideohubTest, AForcedUnlockOpensAnothersLockOnlyWhenAllowedAndIsLogged) {
  StartSim();
  const std::string journal = dir_.Path() + "/journal";
  StartHub({"--videohub-force-unlock"}, journal);
  const auto a = Client("127.0.0.1");
  const auto b = Client("127.0.0.2");
  a->Send("VIDEO OUTPUT LOCKS:\n1 O\n\n");
  ASSERT_EQ(a->Answer(), "ACK");
  EXPECT_TRUE(b->Await("VIDEO OUTPUT LOCKS:", "1 L"));
  b->Send("VIDEO OUTPUT LOCKS:\n1 F\n\n");
  ASSERT_EQ(b->Answer(), "ACK");
  EXPECT_TRUE(b->Await("VIDEO OUTPUT LOCKS:", "1 U"));
  EXPECT_TRUE(a->Await("VIDEO OUTPUT LOCKS:", "1 U"));
  EXPECT_EQ(State()["locks"]["pst"], false);
  ASSERT_EQ(daemon_.Stop(), 0);
  EXPECT_NE(ReadAll(journal).find("videohub 127.0.0.2:"), std::string::npos);
  EXPECT_NE(ReadAll(journal).find("forced the unlock of PST"), std::string::npos) << ReadAll(journal);
}

TEST_F(VideohubTest, AProtectedOutputShowsLockedAndTakesNoRouteOrLock) {
  const std::string frameLog = dir_.Path() + "/frames";
  StartSim({"--sources", "1", "2", "3", "4", "--frame-log", frameLog});
  StartHub({"--videohub-protect", "pgm"});
  VideohubClient client(hubPort_);
  const std::vector<HubBlock> dump = client.Dump();
  const HubBlock* locks = Find(dump, "VIDEO OUTPUT LOCKS:");
  ASSERT_NE(locks, nullptr);
  EXPECT_EQ(locks->lines, (std::vector<std::string>{"0 L", "1 U", "2 U", "3 U"}));
  const int before = ReadFrameLog(frameLog).requests;
  client.Send("VIDEO OUTPUT ROUTING:\n0 9\n\n");
  ASSERT_EQ(client.Answer(), "ACK");
  EXPECT_TRUE(client.Await("VIDEO OUTPUT ROUTING:", "0 0"));
  client.Send("VIDEO OUTPUT LOCKS:\n0 F\n\n");
  ASSERT_EQ(client.Answer(), "ACK");
  EXPECT_TRUE(client.Await("VIDEO OUTPUT LOCKS:", "0 L"));
  EXPECT_EQ(ReadFrameLog(frameLog).requests, before);  // nothing went to the switcher
  EXPECT_EQ(State()["crosspoints"]["pgm"], 1);
  // The other outputs route as ever.
  client.Send("VIDEO OUTPUT ROUTING:\n1 9\n\n");
  ASSERT_EQ(client.Answer(), "ACK");
  EXPECT_TRUE(client.Await("VIDEO OUTPUT ROUTING:", "1 9"));
}

// A panel's burst, each route a block, in one write: every one ACKed, and
// every one on the line in its order, each a whole frame.
TEST_F(VideohubTest, ABurstOfThirtyTwoRoutesReachesTheLineWholeAndInOrder) {
  const std::string frameLog = dir_.Path() + "/frames";
  StartSim({"--sources", "1", "2", "3", "4", "--frame-log", frameLog});
  StartHub();
  const auto client = Client();
  const auto watcher = Client();
  std::string burst;
  std::vector<std::pair<int, int>> routes;  // output, input
  for (int i = 0; i < 32; ++i) {
    routes.emplace_back(i % 4, (i * 5 + 4) % 18);
    burst += "VIDEO OUTPUT ROUTING:\n" + std::to_string(routes.back().first) + " " +
             std::to_string(routes.back().second) + "\n\n";
  }
  client->Send(burst);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(client->Answer(), "ACK") << i;
  const auto& last = routes.back();
  EXPECT_TRUE(watcher->Await("VIDEO OUTPUT ROUTING:", std::to_string(last.first) + " " + std::to_string(last.second)));

  const FrameLogSummary summary = ReadFrameLog(frameLog);
  EXPECT_TRUE(summary.faults.empty()) << summary.faults.front();
  // Set Crosspoint frames: 02 87 01 85 06 00 <dest index 1-4> <source 1-18> 00 <sum>.
  std::vector<std::pair<int, int>> sets;
  std::ifstream file(frameLog);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string stamp, who, direction;
    words >> stamp >> who >> direction;
    if (direction != "rx") continue;
    const std::vector<std::uint8_t> frame = HexWords(words);
    if (frame.size() == 10 && frame[1] == 0x87 && frame[3] == 0x85) sets.emplace_back(frame[6] - 1, frame[7] - 1);
  }
  EXPECT_EQ(sets, routes);
}

TEST_F(VideohubTest, TheLineLostIsADeviceNotPresentAndItsReturnSendsWhatChanged) {
  StartSim({"--sources", "1", "2", "3", "4"});
  StartHub({"--poll", "100"});
  const auto client = Client();
  sim_.Stop();
  ASSERT_TRUE(client->Await("VIDEOHUB DEVICE:", "Device present: false"));
  client->Send("PING:\n\n");
  EXPECT_EQ(client->Answer(), "NAK");
  client->Send("VIDEO OUTPUT ROUTING:\n0 5\n\n");
  EXPECT_EQ(client->Answer(), "NAK");

  StartSim({"--sources", "1", "9", "3", "4"});
  const HubBlock device = client->ReadBlock();
  EXPECT_EQ(device.header, "VIDEOHUB DEVICE:");
  ASSERT_FALSE(device.lines.empty());
  EXPECT_EQ(device.lines[0], "Device present: true");
  const HubBlock routes = client->ReadBlock();
  EXPECT_EQ(routes.header, "VIDEO OUTPUT ROUTING:");
  EXPECT_EQ(routes.lines, std::vector<std::string>{"1 8"});
  client->Send("PING:\n\n");
  EXPECT_EQ(client->Answer(), "ACK");
}

TEST_F(VideohubTest, AClientOutsideTheAllowListIsClosedWithoutAByteAndLogged) {
  StartSim();
  const std::string journal = dir_.Path() + "/journal";
  StartHub({"--videohub-allow", "127.0.0.1/32"}, journal);
  VideohubClient outside(hubPort_, "127.0.0.2");
  ASSERT_TRUE(outside.Connected());
  EXPECT_TRUE(outside.ClosedWithoutAByte());
  VideohubClient inside(hubPort_, "127.0.0.1");
  EXPECT_EQ(inside.ReadBlock().header, "PROTOCOL PREAMBLE:");
  ASSERT_EQ(daemon_.Stop(), 0);
  EXPECT_NE(ReadAll(journal).find("videohub 127.0.0.2:"), std::string::npos) << ReadAll(journal);
  EXPECT_NE(ReadAll(journal).find("--videohub-allow"), std::string::npos);
}

TEST_F(VideohubTest, ABindBeyondLoopbackWithoutAnAllowListIsRefused) {
  const ProcessResult refused =
      RunProcess(M2100D_PATH, {"--port", Line(), "--no-log", "--http", "off", "--videohub", "0.0.0.0:0"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("--videohub-allow"), std::string::npos) << refused.err;
  const ProcessResult bad =
      RunProcess(M2100D_PATH, {"--port", Line(), "--no-log", "--videohub", "0.0.0.0:0", "--videohub-allow", "x"});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("--videohub-allow x"), std::string::npos) << bad.err;
}

// nc's way: the requests, then the end of its input.
TEST_F(VideohubTest, AClientThatEndsItsSideIsSentItsAnswersAndChangesThenClosed) {
  StartSim({"--sources", "1", "2", "3", "4"});
  StartHub();
  const auto client = Client();
  client->Send("VIDEO OUTPUT ROUTING:\n0 4\n\nVIDEO OUTPUT LOCKS:\n1 O\n\n");
  client->EndInput();
  EXPECT_EQ(client->Answer(), "ACK");
  EXPECT_EQ(client->Answer(), "ACK");
  EXPECT_TRUE(client->Await("VIDEO OUTPUT ROUTING:", "0 4"));
  EXPECT_TRUE(client->Await("VIDEO OUTPUT LOCKS:", "1 O"));
  EXPECT_EQ(client->ReadBlock().header, "<closed>");
}

TEST_F(VideohubTest, AStopTellsEveryClientTheDeviceIsGone) {
  StartSim();
  StartHub();
  const auto client = Client();
  ASSERT_EQ(daemon_.Stop(), 0);
  EXPECT_TRUE(client->Await("VIDEOHUB DEVICE:", "Device present: false"));
  EXPECT_EQ(client->ReadBlock().header, "<closed>");
}

}  // namespace
