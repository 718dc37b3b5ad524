// m2100d.exe under wine, against the simulator behind Com1 (a link in the
// Windows build that wine maps the port to), driven from here over
// loopback: wine's sockets are the host's. The state, each way a set ends,
// the text port, the Videohub port, the token file and a stop by Ctrl+C.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/daemon_process.h"
#include "tests/support/http_client.h"
#include "tests/support/log_lines.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_client.h"
#include "tests/support/text_lines.h"
#include "tests/support/videohub_client.h"

namespace {

using Json = nlohmann::json;
using Strings = std::vector<std::string>;

const std::string kPorts = std::string(M2100_WINDOWS_BUILD) + "/wine-ports";

Json Parse(const std::string& text) { return Json::parse(text, nullptr, false); }

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

class WineServiceTest : public testing::Test {
 protected:
  void StartSim(Strings args = {}) {
    mkdir(kPorts.c_str(), 0755);
    unlink((kPorts + "/com1").c_str());
    args.insert(args.begin(), {"--baud", "0", "--link", kPorts + "/com1"});
    ASSERT_TRUE(sim_.Start(args)) << sim_.Error();
  }

  // No idle poll: what goes over the line is what the test asks for.
  void StartDaemon(Strings extra = {}, bool text = false, const std::string& errorFile = "") {
    Strings args = {"--port", "COM1", "--poll", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(daemon_.Start(args, text, errorFile)) << daemon_.Error();
  }

  Json State(const std::map<std::string, std::string>& headers = {}) {
    const int port = daemon_.Port();
    return Parse(HttpExchange(port, HttpRequestText("GET", "/api/state", port, "", headers)).body);
  }

  // Asks for the state until its line is `word`, at most 300 times, 100 ms
  // apart (the start reads the whole state; a silent switcher makes each
  // read wait out its budget).
  bool WaitForLine(const std::string& word, const std::map<std::string, std::string>& headers = {}) {
    for (int i = 0; i < 300; ++i) {
      const Json state = State(headers);
      if (state.is_object() && state["line"]["state"] == word) return true;
      poll(nullptr, 0, 100);
    }
    return false;
  }

  SimProcess sim_;
  DaemonProcess daemon_{M2100_WINE_RUN};
};

struct SetCase {
  const char* name;
  Strings simArgs;
  const char* line;  // the line's state once the start's reads are done
  int status;
  const char* error;    // the answer's "error", or null for "accepted"
  const char* message;  // its "message"
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class WineServiceSetTest : public WineServiceTest, public testing::WithParamInterface<SetCase> {};

TEST_P(WineServiceSetTest, ASetOverHttpEndsAsTheSwitcherAnswers) {
  const SetCase& c = GetParam();
  StartSim(c.simArgs);
  StartDaemon();
  ASSERT_TRUE(WaitForLine(c.line));
  const HttpReply reply = HttpPost(daemon_.Port(), "/api/crosspoint", R"({"dest":"aux1","source":7})");
  EXPECT_EQ(reply.status, c.status) << reply.body;
  const Json answer = Parse(reply.body);
  ASSERT_TRUE(answer.is_object()) << reply.body;
  if (c.error != nullptr) {
    EXPECT_EQ(answer["error"], c.error) << reply.body;
    EXPECT_EQ(answer["message"], c.message) << reply.body;
    return;
  }
  EXPECT_EQ(answer["result"], "accepted") << reply.body;
  EXPECT_EQ(answer["state"]["crosspoints"]["aux1"], 7) << reply.body;
  // Read again from the switcher: the simulator holds the new source.
  const HttpReply refreshed = HttpPost(daemon_.Port(), "/api/refresh", "{}");
  EXPECT_EQ(Parse(refreshed.body)["state"]["crosspoints"], Json::parse(R"({"pgm":5,"pst":6,"aux1":7,"aux2":8})"))
      << refreshed.body;
  const Json state = State();
  EXPECT_EQ(state["line"]["port"], "COM1");
  EXPECT_EQ(state["line"]["state"], "up");
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, WineServiceSetTest,
    testing::Values(SetCase{"Accepted", {"--sources", "5", "6", "9", "8"}, "up", 200, nullptr, nullptr},
                    SetCase{"Refused", {"--fault", "nak"}, "up", 409, "refused", "Set Error."},
                    SetCase{"Silent", {"--fault", "silent"}, "no-reply", 504, "no-reply", "读取数据失败！"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WineServiceTest, TheTextPortAnswersAndPushesAfterSubscribe) {
  StartSim();
  StartDaemon({}, true);
  ASSERT_TRUE(WaitForLine("up"));
  TextClient client(daemon_.TextPort());
  ASSERT_TRUE(client.Connected());
  const std::pair<const char*, const char*> asked[] = {
      {"SET PGM 5", "OK seq="},
      {"set aux1 9", "OK seq="},
      {"SET PST 19", "ER Please Set Pst Channel in middle of 1~18"},
      {"BYPASS ON", "OK seq="},
      {"LOCK PGM", "OK seq="},
  };
  for (const auto& [line, answer] : asked) {
    const std::string got = client.Ask(line);
    EXPECT_EQ(got.rfind(answer, 0), 0u) << line << ": " << got;
  }
  const std::string state = client.Ask("GET");
  EXPECT_NE(state.find(" line=up pgm=5 pst=2 aux1=9 aux2=4 bypass=on locks=pgm "), std::string::npos) << state;

  ASSERT_EQ(client.Ask("SUBSCRIBE").rfind("OK seq=", 0), 0u);
  EXPECT_EQ(HttpPost(daemon_.Port(), "/api/crosspoint", R"({"dest":"aux2","source":12})").status, 200);
  const std::string pushed = client.ReadLine();
  EXPECT_EQ(pushed.rfind("STATE seq=", 0), 0u) << pushed;
  EXPECT_NE(pushed.find(" aux2=12 "), std::string::npos) << pushed;
}

// The Videohub port as a router panel sees it from here: the dump in the
// order Linux sends it, a route ACKed and then confirmed, a PING, blocks
// it cannot act on NAKed, a lock from a client that ends its side, the
// allow-list, and the stop's farewell.
TEST_F(WineServiceTest, TheVideohubPortServesARouterPanel) {
  StartSim({"--sources", "5", "6", "7", "8"});
  StartDaemon({"--videohub", "127.0.0.1:0", "--videohub-allow", "127.0.0.1/32", "--name", "Studio W"});
  const int hubPort = daemon_.NextPort();
  ASSERT_GT(hubPort, 0) << daemon_.Error();
  ASSERT_TRUE(WaitForLine("up"));
  VideohubClient client(hubPort);
  ASSERT_TRUE(client.Connected());
  const std::vector<HubBlock> dump = client.Dump();
  Strings headers;
  for (const HubBlock& block : dump) headers.push_back(block.header);
  ASSERT_EQ(headers, (Strings{"PROTOCOL PREAMBLE:", "VIDEOHUB DEVICE:", "INPUT LABELS:", "OUTPUT LABELS:",
                              "VIDEO OUTPUT LOCKS:", "VIDEO OUTPUT ROUTING:", "END PRELUDE:"}));
  ASSERT_EQ(dump[0].lines.size(), 1u);
  EXPECT_EQ(dump[0].lines[0].rfind("Version: 2.", 0), 0u) << dump[0].lines[0];
  const Strings& device = dump[1].lines;
  ASSERT_EQ(device.size(), 9u);
  EXPECT_EQ(device[0], "Device present: true");
  EXPECT_EQ(device[2], "Friendly name: Studio W");
  EXPECT_EQ(device[3].size(), std::string("Unique ID: ").size() + 12) << device[3];
  EXPECT_EQ((Strings(device.begin() + 4, device.end())),
            (Strings{"Video inputs: 18", "Video processing units: 0", "Video outputs: 4",
                     "Video monitoring outputs: 0", "Serial ports: 0"}));
  ASSERT_EQ(dump[2].lines.size(), 18u);
  EXPECT_EQ(dump[2].lines[0], "0 Source 1");
  EXPECT_EQ(dump[2].lines[17], "17 Source 18");
  EXPECT_EQ(dump[3].lines, (Strings{"0 PGM", "1 PST", "2 Aux 1", "3 Aux 2"}));
  EXPECT_EQ(dump[4].lines, (Strings{"0 U", "1 U", "2 U", "3 U"}));
  EXPECT_EQ(dump[5].lines, (Strings{"0 4", "1 5", "2 6", "3 7"}));

  client.Send("VIDEO OUTPUT ROUTING:\r\n2 9\r\n\r\n");
  ASSERT_EQ(client.Answer(), "ACK");
  EXPECT_TRUE(client.Await("VIDEO OUTPUT ROUTING:", "2 9"));
  EXPECT_EQ(State()["crosspoints"]["aux1"], 10);
  const std::pair<const char*, const char*> asked[] = {
      {"PING:\n\n", "ACK"},
      {"VIDEO OUTPUT ROUTING:\n0 x\n\n", "NAK"},
      {"VIDEO OUTPUT ROUTING:\n4 1\n\n", "NAK"},
      {"FROB:\n\n", "NAK"},
      {"PING:\n\n", "ACK"},
  };
  for (const auto& [block, answer] : asked) {
    client.Send(block);
    EXPECT_EQ(client.Answer(), answer) << block;
  }
  EXPECT_EQ(State()["crosspoints"]["pgm"], 5);  // the NAKed routes changed nothing

  // nc -N's way: a lock, then the end of its input; its answers and the
  // change come before the close, and the other client sees it locked.
  {
    VideohubClient once(hubPort);
    ASSERT_FALSE(once.Dump().empty());
    once.Send("VIDEO OUTPUT LOCKS:\n3 O\n\n");
    once.EndInput();
    EXPECT_EQ(once.Answer(), "ACK");
    EXPECT_TRUE(once.Await("VIDEO OUTPUT LOCKS:", "3 O"));
    EXPECT_EQ(once.ReadBlock().header, "<closed>");
  }
  EXPECT_TRUE(client.Await("VIDEO OUTPUT LOCKS:", "3 O"));  // the same address: its own
  EXPECT_EQ(State()["locks"]["aux2"], true);

  VideohubClient outside(hubPort, "127.0.0.2");
  ASSERT_TRUE(outside.Connected());
  EXPECT_TRUE(outside.ClosedWithoutAByte());

  EXPECT_EQ(daemon_.Stop(SIGINT), 0);
  EXPECT_TRUE(client.Await("VIDEOHUB DEVICE:", "Device present: false"));
  EXPECT_EQ(client.ReadBlock().header, "<closed>");
}

// --new-token writes a file the Windows side finds private (its own access
// list), and a client must then give the token; a file every user may read
// is refused. Without FILE the token goes to %LOCALAPPDATA%.
TEST_F(WineServiceTest, ANewTokenIsAskedOfEveryClient) {
  TempDir dir;
  const std::string file = dir.Path() + "/token";
  const ProcessResult made = RunProcess(M2100_WINE_RUN, {M2100D_PATH, "--new-token", file}, {}, {}, false, true);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::string token = FirstLine(file);
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;

  StartSim();
  StartDaemon({"--token-file", file});
  const std::map<std::string, std::string> bearer = {{"Authorization", "Bearer " + token}};
  ASSERT_TRUE(WaitForLine("up", bearer));
  const int port = daemon_.Port();
  EXPECT_EQ(HttpGet(port, "/api/state").status, 401);
  const std::map<std::string, std::string> wrong = {{"Authorization", "Bearer " + std::string(32, '0')}};
  EXPECT_EQ(HttpExchange(port, HttpRequestText("GET", "/api/state", port, "", wrong)).status, 401);
  EXPECT_EQ(HttpExchange(port, HttpRequestText("GET", "/api/state", port, "", bearer)).status, 200);

  const std::string open = dir.Path() + "/open-token";
  { std::ofstream(open) << token << "\n"; }
  ASSERT_EQ(chmod(open.c_str(), 0644), 0);
  const ProcessResult refused = RunProcess(
      M2100_WINE_RUN, {M2100D_PATH, "--port", "COM1", "--http", "127.0.0.1:0", "--token-file", open}, {}, {}, false,
      true);
  EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("other users may read or change it"), std::string::npos) << refused.err;

  const ProcessResult byDefault = RunProcess(M2100_WINE_RUN, {M2100D_PATH, "--new-token"}, {}, {}, false, true);
  EXPECT_EQ(byDefault.status, 0) << byDefault.err;
  const std::string named = Lines(byDefault.out).empty() ? "" : Lines(byDefault.out)[0];
  const std::string tail = "\\AppData\\Local\\VEK_RT_Com_M2100\\m2100d.token";
  ASSERT_EQ(named.rfind("C:\\users\\", 0), 0u) << named;
  ASSERT_GT(named.size(), tail.size());
  EXPECT_EQ(named.substr(named.size() - tail.size()), tail);
  // A second token is another: the system's random source, not a fixed
  // sequence (as some mingw runtimes' std::random_device once gave).
  std::string unix = std::string(M2100_WINDOWS_BUILD) + "/wineprefix/drive_c/" + named.substr(3);
  for (char& c : unix) c = c == '\\' ? '/' : c;
  const std::string second = FirstLine(unix);
  EXPECT_EQ(second.size(), 32u) << unix;
  EXPECT_NE(second, token);
}

// The flow README gives: a token made in its default folder
// (%LOCALAPPDATA%\VEK_RT_Com_M2100, whose folders wine gives mode 0755),
// then given to the service by the path --new-token named. The file holds
// its own access list, not the folder's, so it is private and taken.
TEST_F(WineServiceTest, ATokenMadeInItsDefaultFolderIsTaken) {
  const ProcessResult made = RunProcess(M2100_WINE_RUN, {M2100D_PATH, "--new-token"}, {}, {}, false, true);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const Strings named = Lines(made.out);
  ASSERT_EQ(named.size(), 1u) << made.out;
  std::string unix = std::string(M2100_WINDOWS_BUILD) + "/wineprefix/drive_c/" + named[0].substr(3);
  for (char& c : unix) c = c == '\\' ? '/' : c;
  const std::string token = FirstLine(unix);
  ASSERT_EQ(token.size(), 32u) << unix;

  StartSim();
  StartDaemon({"--token-file", named[0]});
  const std::map<std::string, std::string> bearer = {{"Authorization", "Bearer " + token}};
  ASSERT_TRUE(WaitForLine("up", bearer));
  EXPECT_EQ(HttpGet(daemon_.Port(), "/api/state").status, 401);
}

// A token that cannot be written leaves nothing behind, not even the
// folders made for it: here a name Windows does not allow, refused only
// once the folders are there.
TEST_F(WineServiceTest, ATokenNotWrittenLeavesNoFolderBehind) {
  TempDir dir;
  // A full path, and one relative to the working folder (whose first
  // folder has a name as short as a drive's root).
  for (const char* given : {"", "ab"}) {
    const bool relative = given[0] != '\0';
    const std::string made = relative ? dir.Path() + "/" + given : dir.Path() + "/made";
    const std::string file = (relative ? std::string(given) : made) + "/deeper/to*ken";
    SCOPED_TRACE(file);
    const ProcessResult failed =
        RunProcess(M2100_WINE_RUN, {M2100D_PATH, "--new-token", file}, {}, dir.Path(), false, true);
    EXPECT_NE(failed.status, 0) << failed.out << failed.err;
    EXPECT_FALSE(failed.err.empty());
    struct stat info {};
    EXPECT_NE(stat(made.c_str(), &info), 0) << made << " was left behind";
  }
  // The same folders, made for a token that can be written.
  const ProcessResult written =
      RunProcess(M2100_WINE_RUN, {M2100D_PATH, "--new-token", "ab/deeper/token"}, {}, dir.Path(), false, true);
  EXPECT_EQ(written.status, 0) << written.out << written.err;
  EXPECT_EQ(FirstLine(dir.Path() + "/ab/deeper/token").size(), 32u);
}

// A console stop: Ctrl+C (wine turns SIGINT into the console event), and
// Ctrl+Break and the console window's closing, started in the program as
// Windows starts them (tests/win/console_event.cpp). Each lets the service
// wrap up: the exchange, the port and the log closed ("stopped" is said
// after that; a program ended by the system's default handling says
// nothing, and under wine ends with 0 too), status 0, and the log holds the
// set made before.
struct StopCase {
  const char* name;
  int signal;         // sent to the program, or 0
  const char* event;  // told it by console_event.exe, or null
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class WineServiceStopTest : public WineServiceTest, public testing::WithParamInterface<StopCase> {};

TEST_P(WineServiceStopTest, AConsoleStopClosesTheLineAndTheLogAndEndsWithZero) {
  const StopCase& c = GetParam();
  TempDir logs;
  StartSim();
  const std::string errors = logs.Path() + "/stderr.txt";
  StartDaemon({"--log-dir", logs.Path() + "/logs"}, false, errors);
  ASSERT_TRUE(WaitForLine("up"));
  ASSERT_EQ(HttpPost(daemon_.Port(), "/api/crosspoint", R"({"dest":"pgm","source":9})").status, 200);
  if (c.event != nullptr) {
    const ProcessResult told = RunProcess(
        M2100_WINE_RUN, {std::string(M2100_WINDOWS_BUILD) + "/tests/console_event.exe", "m2100d.exe", c.event});
    ASSERT_EQ(told.status, 0) << told.err;
  }
  EXPECT_EQ(daemon_.Stop(c.signal), 0);
  std::ifstream said(errors);
  const std::string stderrText((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
  // Nothing said but the line and its changes (as a journal is told) and
  // the stop's last word.
  const Strings lines = Lines(stderrText);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "m2100d: stopped");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("m2100d: line COM1 ", 0), 0u) << stderrText;
  }
  const ProcessResult listed = RunProcess("/bin/ls", {logs.Path() + "/logs"});
  const Strings files = Lines(listed.out);
  ASSERT_EQ(files.size(), 1u) << listed.out;
  const LogRead log = ReadLogFile(logs.Path() + "/logs/" + files[0]);
  EXPECT_TRUE(log.wellFormed);
  Strings sets;
  for (const std::string& text : log.texts) {
    if (text.find("Set Pgm Channel Id(9)") != std::string::npos) sets.push_back(text);
  }
  EXPECT_EQ(sets, Strings{"[Oper]  Set Pgm Channel Id(9)"});
}

INSTANTIATE_TEST_SUITE_P(Stops, WineServiceStopTest,
                         testing::Values(StopCase{"CtrlC", SIGINT, nullptr}, StopCase{"CtrlBreak", 0, "break"},
                                         StopCase{"ConsoleClosed", 0, "close"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
