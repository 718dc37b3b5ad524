// m2100d's Videohub port against the simulator on a pseudo-terminal: the
// dump, every request's ACK or NAK, labels given here and kept, changes
// both ways between it and HTTP/WebSocket, the locks across two clients,
// a protected output, a burst of routes, the line lost and back, the
// allow-list, a client that never reads, and README's nc session.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  // Or, with `then`: a line of the status block that the change sends to
  // every client, this one too, after its ACK.
  const char* changed = "";
};

const RequestCase kRequestCases[] = {
    {"ping", "PING:\n\n", "ACK", ""},
    {"a route", "VIDEO OUTPUT ROUTING:\n0 9\n\n", "ACK", ""},
    {"routes in CR LF", "VIDEO OUTPUT ROUTING:\r\n1 10\r\n2 11\r\n\r\n", "ACK", ""},
    {"an output out of range", "VIDEO OUTPUT ROUTING:\n4 1\n\n", "NAK", ""},
    {"an input out of range", "VIDEO OUTPUT ROUTING:\n0 18\n\n", "NAK", ""},
    {"a line it cannot read", "VIDEO OUTPUT ROUTING:\n0 x\n\n", "NAK", ""},
    {"a good line then a bad one, refused whole", "VIDEO OUTPUT ROUTING:\n0 1\n0 banana\n\n", "NAK", ""},
    // Its lock is this client's once the switcher reports it: only then may it unlock.
    {"a lock", "VIDEO OUTPUT LOCKS:\n3 O\n\n", "ACK", "VIDEO OUTPUT LOCKS:", "3 O"},
    {"a lock letter it does not know", "VIDEO OUTPUT LOCKS:\n3 X\n\n", "NAK", ""},
    {"an unlock", "VIDEO OUTPUT LOCKS:\n3 U\n\n", "ACK", "VIDEO OUTPUT LOCKS:", "3 U"},
    {"a source's label", "INPUT LABELS:\n0 Cam 1\n\n", "ACK", "INPUT LABELS:", "0 Cam 1"},
    {"an output's label", "OUTPUT LABELS:\n3 Stage left\n\n", "ACK", "OUTPUT LABELS:", "3 Stage left"},
    {"two labels in one block", "INPUT LABELS:\n1 Cam 2\n17 Graphics\n\n", "ACK", "INPUT LABELS:", "17 Graphics"},
    {"a label of 32 characters, one of them two bytes",
     "INPUT LABELS:\n16 \xC3\x84" "0123456789012345678901234567890\n\n", "ACK", "INPUT LABELS:",
     "16 \xC3\x84" "0123456789012345678901234567890"},
    {"a source label out of range", "INPUT LABELS:\n18 Nobody\n\n", "NAK", ""},
    {"an output label out of range", "OUTPUT LABELS:\n4 Nobody\n\n", "NAK", ""},
    {"a label with no text", "INPUT LABELS:\n2 \n\n", "NAK", ""},
    {"a label of 33 characters", "INPUT LABELS:\n2 012345678901234567890123456789012\n\n", "NAK", ""},
    {"a label with a control character", "INPUT LABELS:\n2 Bell\x07\n\n", "NAK", ""},
    {"a good label then a bad one, refused whole", "INPUT LABELS:\n2 Fine\n3 \n\n", "NAK", ""},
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
    if (*c.changed != '\0') {
      const HubBlock update = client->After(c.then);
      const bool holds = std::find(update.lines.begin(), update.lines.end(), c.changed) != update.lines.end();
      EXPECT_TRUE(holds) << "the first " << c.then << " after the ACK: " << update.header << " "
                         << ::testing::PrintToString(update.lines);
    } else if (*c.then != '\0') {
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
  // The labels ACKed were given; none of the NAKed ones was.
  const Json& sources = state["labels"]["sources"];
  EXPECT_EQ(sources[0], "Cam 1");
  EXPECT_EQ(sources[1], "Cam 2");
  EXPECT_EQ(sources[2], "Source 3");
  EXPECT_EQ(sources[3], "Source 4");
  EXPECT_EQ(sources[16], "\xC3\x84" "0123456789012345678901234567890");
  EXPECT_EQ(sources[17], "Graphics");
  EXPECT_EQ(state["labels"]["dests"]["aux2"], "Stage left");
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

// A label given here is the service's name: HTTP shows it with the client
// that gave it, every other Videohub client is sent it, and the names
// file keeps it for the next start.
TEST_F(VideohubTest, ALabelGivenHereIsTheServicesNameEverywhereAndKept) {
  const std::string names = dir_.Path() + "/names.json";
  StartSim();
  StartHub({"--labels", names});
  const auto asker = Client("127.0.0.1");
  const auto other = Client("127.0.0.2");
  asker->Send("INPUT LABELS:\n5 Cam 6\n\nOUTPUT LABELS:\n1 Preview\n2 Stage\n\n");
  ASSERT_EQ(asker->Answer(), "ACK");
  ASSERT_EQ(asker->Answer(), "ACK");
  EXPECT_TRUE(other->Await("INPUT LABELS:", "5 Cam 6"));
  const HubBlock outputs = other->After("OUTPUT LABELS:");
  EXPECT_EQ(outputs.lines, (std::vector<std::string>{"1 Preview", "2 Stage"}));  // the changed lines, one block
  const Json state = State();
  EXPECT_EQ(state["labels"]["sources"][5], "Cam 6");
  EXPECT_EQ(state["labels"]["dests"]["pst"], "Preview");
  EXPECT_EQ(state["labels"]["dests"]["aux1"], "Stage");
  EXPECT_EQ(state["by"].get<std::string>().rfind("videohub 127.0.0.1:", 0), 0u) << state["by"];

  ASSERT_EQ(daemon_.Stop(), 0);
  StartHub({"--labels", names});
  VideohubClient again(hubPort_);
  const std::vector<HubBlock> dump = again.Dump();
  const HubBlock* inputs = Find(dump, "INPUT LABELS:");
  ASSERT_NE(inputs, nullptr);
  ASSERT_EQ(inputs->lines.size(), 18u);
  EXPECT_EQ(inputs->lines[5], "5 Cam 6");
}

// A names file that cannot be written (here a folder stands where it
// would go): the block is refused and the names stay.
TEST_F(VideohubTest, ALabelTheNamesFileCannotKeepIsRefusedAndChangesNothing) {
  const std::string names = dir_.Path() + "/names.json";
  ASSERT_EQ(mkdir(names.c_str(), 0700), 0);
  StartSim();
  StartHub({"--labels", names});
  const auto client = Client();
  client->Send("INPUT LABELS:\n0 Cam 1\n\n");
  EXPECT_EQ(client->Answer(), "NAK");
  EXPECT_EQ(State()["labels"]["sources"][0], "Source 1");
  // What HTTP is told of the same: the names were not saved.
  EXPECT_EQ(HttpPost(Port(), "/api/labels", R"({"sources":{"1":"Cam 1"}})").status, 500);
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

// A lock the switcher acknowledged but did not make (a switcher that
// takes sets and changes nothing) leaves the client no claim: a lock made
// later at the switcher's own panel is another's to it, which its U does
// not open.
TEST_F(VideohubTest, ALockTheSwitcherDidNotMakeLeavesNoClaimOnALaterOne) {
  const std::string panel = dir_.Path() + "/panel";
  StartSim({"--fault", "stuck", "--panel", panel});
  StartHub({"--poll", "200"});
  const auto a = Client("127.0.0.1");
  a->Send("VIDEO OUTPUT LOCKS:\n2 O\n\n");
  ASSERT_EQ(a->Answer(), "ACK");
  // Behind the lock on the line: once it is answered, so is the lock.
  ASSERT_EQ(HttpPost(Port(), "/api/refresh", "{}").status, 200);
  EXPECT_EQ(State()["locks"]["aux1"], false);
  std::ofstream(panel) << "LOCK AUX1\n";
  const HubBlock locks = a->After("VIDEO OUTPUT LOCKS:");
  EXPECT_EQ(locks.lines, (std::vector<std::string>{"2 L"}));
  a->Send("VIDEO OUTPUT LOCKS:\n2 U\n\n");
  ASSERT_EQ(a->Answer(), "ACK");
  EXPECT_EQ(a->After("VIDEO OUTPUT LOCKS:").lines, (std::vector<std::string>{"2 L"}));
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
  for (const std::vector<std::uint8_t>& frame : RequestFrames(frameLog)) {
    if (frame.size() == 10 && frame[1] == 0x87 && frame[3] == 0x85) sets.emplace_back(frame[6] - 1, frame[7] - 1);
  }
  EXPECT_EQ(sets, routes);
}

TEST_F(VideohubTest, TheLineLostIsADeviceNotPresentAndItsReturnSendsEveryBlockAgain) {
  StartSim({"--sources", "1", "2", "3", "4"});
  StartHub({"--poll", "100"});
  const auto client = Client();
  sim_.Stop();
  ASSERT_TRUE(client->Await("VIDEOHUB DEVICE:", "Device present: false"));
  client->Send("PING:\n\n");
  EXPECT_EQ(client->Answer(), "NAK");
  client->Send("VIDEO OUTPUT ROUTING:\n0 5\n\n");
  EXPECT_EQ(client->Answer(), "NAK");
  client->Send("INPUT LABELS:\n0 Down\n\n");
  EXPECT_EQ(client->Answer(), "NAK");
  EXPECT_EQ(State()["labels"]["sources"][0], "Source 1");

  StartSim({"--sources", "1", "9", "3", "4"});
  const HubBlock device = client->ReadBlock();
  EXPECT_EQ(device.header, "VIDEOHUB DEVICE:");
  ASSERT_FALSE(device.lines.empty());
  EXPECT_EQ(device.lines[0], "Device present: true");
  std::vector<std::string> headers;
  HubBlock routes;
  for (int i = 0; i < 4; ++i) {
    routes = client->ReadBlock();
    headers.push_back(routes.header);
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"INPUT LABELS:", "OUTPUT LABELS:", "VIDEO OUTPUT LOCKS:",
                                               "VIDEO OUTPUT ROUTING:"}));
  ASSERT_EQ(routes.lines.size(), 4u);
  // The device is back at the first reply, with the routes last read;
  // the new PST follows when its report has come, if it had not yet.
  if (routes.lines[1] != "1 8") {
    EXPECT_TRUE(client->Await("VIDEO OUTPUT ROUTING:", "1 8"));
  }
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
// The friendly name is one line of the device block: a name that would
// break it, or say nothing, is refused at the start.
TEST_F(VideohubTest, AFriendlyNameWithALineBreakOrNoneIsRefused) {
  for (const char* name : {"Studio\nA", "Studio\tA", ""}) {
    // Bounded: a service that took the name would run on.
    const ProcessResult refused = RunProcess("/usr/bin/timeout", {"10", M2100D_PATH, "--port", Line(), "--no-log", "--http",
                                                                  "off", "--videohub", "127.0.0.1:0", "--name", name});
    EXPECT_NE(refused.status, 0) << name;
    EXPECT_NE(refused.err.find("--name"), std::string::npos) << refused.err;
  }
}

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

// A client that asks and asks and never reads what it is sent: once its
// answers pass what the service keeps for a client, it is dropped, and
// another client is still answered and told the changes.
TEST_F(VideohubTest, AClientThatNeverReadsIsDroppedAndTheOthersGoOn) {
  StartSim();
  StartHub({"--client-queue", "1"});
  const int stalled = SmallBufferClient(hubPort_);
  ASSERT_GE(stalled, 0);
  // Each asks for the 18 input labels again (some 200 bytes of answer).
  const std::string ask = "INPUT LABELS:\n\n";
  bool cut = false;
  for (int i = 0; i < 20000 && !cut; ++i) {
    pollfd p{stalled, POLLOUT, 0};
    if (poll(&p, 1, 2000) <= 0) break;  // the service has stopped reading it
    cut = (p.revents & (POLLERR | POLLHUP)) != 0 || send(stalled, ask.data(), ask.size(), MSG_NOSIGNAL) < 0;
  }
  EXPECT_TRUE(cut || EndedByServer(stalled)) << "the client that never reads is dropped";
  close(stalled);

  const auto client = Client();
  client->Send("VIDEO OUTPUT ROUTING:\n1 6\n\n");
  EXPECT_EQ(client->Answer(), "ACK");
  EXPECT_TRUE(client->Await("VIDEO OUTPUT ROUTING:", "1 6"));
  EXPECT_TRUE(daemon_.Running());
}

// README's nc session: its printf's requests, and the lines it shows nc
// printing. After END PRELUDE they must be what comes, line for line; the
// dump before it may leave lines out ("…"), and the friendly name and the
// unique ID are another machine's.
struct ReadmeSession {
  std::string requests;
  std::vector<std::string> printed;
};

ReadmeSession ReadReadmeSession() {
  std::istringstream readme(ReadAll(M2100_README));
  ReadmeSession session;
  std::string line;
  const std::string start = "    printf '", end = "' | nc -N 127.0.0.1 9990";
  while (std::getline(readme, line)) {
    if (line.rfind(start, 0) != 0 || line.size() < start.size() + end.size() ||
        line.compare(line.size() - end.size(), end.size(), end) != 0 || line.find("VIDEO") == std::string::npos) {
      continue;
    }
    const std::string format = line.substr(start.size(), line.size() - start.size() - end.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
      const bool newline = format.compare(i, 2, "\\n") == 0;
      session.requests += newline ? '\n' : format[i];
      if (newline) ++i;
    }
    break;
  }
  while (std::getline(readme, line) && line != "    PROTOCOL PREAMBLE:") {
  }
  for (; readme && (line.empty() || line.rfind("    ", 0) == 0); std::getline(readme, line)) {
    session.printed.push_back(line.empty() ? line : line.substr(4));
  }
  while (!session.printed.empty() && session.printed.back().empty()) session.printed.pop_back();
  return session;
}

// Whether `shown` is `got` with runs of lines left out where it says "…",
// and the friendly name and unique ID any.
bool ShowsAsGot(const std::vector<std::string>& shown, const std::vector<std::string>& got) {
  std::size_t at = 0;
  bool skipping = false;
  for (const std::string& line : shown) {
    if (line == "…") {
      skipping = true;
      continue;
    }
    const bool any = line.rfind("Friendly name: ", 0) == 0 || line.rfind("Unique ID: ", 0) == 0;
    const std::string word = any ? line.substr(0, line.find(':') + 1) : line;
    while (at < got.size() && got[at].rfind(word, 0) != 0 && skipping) ++at;
    if (at == got.size() || (any ? got[at].rfind(word, 0) != 0 : got[at] != line)) return false;
    ++at;
    skipping = false;
  }
  return at == got.size();
}

TEST_F(VideohubTest, TheReadmesNcSessionAnswersAsItShows) {
  const ReadmeSession session = ReadReadmeSession();
  ASSERT_FALSE(session.requests.empty()) << "README has no nc session";
  const auto endOfDump = std::find(session.printed.begin(), session.printed.end(), "END PRELUDE:");
  ASSERT_NE(endOfDump, session.printed.end());
  const std::vector<std::string> dumpShown(session.printed.begin(), endOfDump + 1);
  const std::vector<std::string> afterShown(endOfDump + 2, session.printed.end());
  ASSERT_FALSE(afterShown.empty());

  StartSim();
  StartHub();
  VideohubClient client(hubPort_);
  client.Send(session.requests);
  client.EndInput();  // as nc -N does at the end of its input
  std::vector<std::string> got;
  for (HubBlock block = client.ReadBlock(); block.header != "<closed>"; block = client.ReadBlock()) {
    got.push_back(block.header);
    got.insert(got.end(), block.lines.begin(), block.lines.end());
    got.push_back("");
  }
  if (!got.empty()) got.pop_back();
  const auto gotEnd = std::find(got.begin(), got.end(), "END PRELUDE:");
  ASSERT_NE(gotEnd, got.end());
  EXPECT_TRUE(ShowsAsGot(dumpShown, std::vector<std::string>(got.begin(), gotEnd + 1)));
  EXPECT_EQ(std::vector<std::string>(gotEnd + 2, got.end()), afterShown);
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
