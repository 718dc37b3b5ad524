// m2100d itself: its start and its stops, the addresses it takes, the token
// and its file, what every client's connection is given, and the traffic
// record naming the client of every exchange whichever front-end it came by.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/daemon_process.h"
#include "tests/support/http_client.h"
#include "tests/support/run_process.h"
#include "tests/support/service_fixture.h"
#include "tests/support/text_client.h"

namespace {

// Every exchange in GET /api/traffic names who it was for: a client by its
// API and address, or the service's own reads.
TEST_F(ServiceTest, TheTrafficRecordNamesTheClientOfEveryExchange) {
  StartSim();
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "50"}, true)) << daemon_.Error();
  ASSERT_TRUE(WaitForLine("up"));
  ASSERT_EQ(HttpPost(Port(), "/api/crosspoint", R"({"dest":"pst","source":6})").status, 200);
  TextClient text(daemon_.TextPort());
  ASSERT_TRUE(text.Connected());
  ASSERT_EQ(text.Ask("SET AUX2 7").rfind("OK ", 0), 0u);
  // The WebSocket client sets bypass, then waits for Aux1 to become 12.
  const std::string command = std::string(M2100_WS_CLIENT) + " ws://127.0.0.1:" + std::to_string(Port()) +
                              "/api/ws 12 2>&1";
  FILE* ws = popen(command.c_str(), "r");
  ASSERT_NE(ws, nullptr);
  char line[8192];
  for (const char* expected : {"state ", "answer "}) {
    const std::string got = std::fgets(line, sizeof line, ws) != nullptr ? line : "";
    EXPECT_EQ(got.rfind(expected, 0), 0u) << got;
  }
  ASSERT_EQ(HttpPost(Port(), "/api/crosspoint", R"({"dest":"aux1","source":12})").status, 200);
  std::string rest;
  while (std::fgets(line, sizeof line, ws) != nullptr) rest += line;
  EXPECT_EQ(pclose(ws), 0) << rest;

  // Every record, paging, until the idle poll has shown up too.
  std::map<std::string, std::set<std::string>> operationsOf;  // "http" -> {"PST Set", ...}
  std::vector<std::string> unnamed;
  std::uint64_t since = 0;
  for (int i = 0; i < 300 && operationsOf.count("poll") == 0; ++i) {
    const Json page = Parse(HttpGet(Port(), "/api/traffic?since=" + std::to_string(since)).body);
    ASSERT_TRUE(page.is_object());
    for (const Json& record : page["records"]) {
      const std::string client = record["client"];
      const std::string api = client.substr(0, client.find(' '));
      const bool own = client == "open" || client == "start" || client == "poll";
      const bool named = (api == "http" || api == "ws" || api == "text") &&
                         client.rfind(api + " 127.0.0.1:", 0) == 0 && client.size() > api.size() + 11;
      if (!own && !named) unnamed.push_back(record.dump());
      operationsOf[api].insert(record["operation"].get<std::string>());
    }
    since = page.value("last", since);
    poll(nullptr, 0, 100);
  }
  EXPECT_EQ(unnamed, std::vector<std::string>{});
  // Each client's own set, and the reads made of the service's own accord.
  EXPECT_EQ(operationsOf["http"].count("PST Set"), 1u);
  EXPECT_EQ(operationsOf["text"].count("Aux2 Set"), 1u);
  EXPECT_EQ(operationsOf["ws"].count("Bypass Set"), 1u);
  EXPECT_EQ(operationsOf["start"].count("Get All"), 1u);
  EXPECT_EQ(operationsOf["poll"].count("Get All"), 1u);
  EXPECT_EQ(operationsOf["open"].size(), 1u);
}

TEST_F(ServiceTest, AStopClosesTheLineAndEndsWithZero) {
  StartSim();
  StartDaemon();
  ASSERT_TRUE(WaitForLine("up"));
  EXPECT_EQ(daemon_.Stop(), 0);
  // The port is free again: another owner can have it.
  DaemonProcess next;
  ASSERT_TRUE(next.Start({"--port", Line(), "--no-log", "--poll", "0"})) << next.Error();
  for (int i = 0; i < 300 && Parse(HttpGet(next.Port(), "/api/state").body)["line"]["state"] != "up"; ++i) {
    poll(nullptr, 0, 100);
  }
  EXPECT_EQ(Parse(HttpGet(next.Port(), "/api/state").body)["line"]["state"], "up");
}

TEST_F(ServiceTest, ANewTokenIsAFileOnlyItsUserReads) {
  const std::string file = dir_.Path() + "/state/m2100d.token";
  const ProcessResult made = RunProcess(M2100D_PATH, {"--new-token", file});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, file + "\n");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(file);
  std::string token;
  std::getline(in, token);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  // Two are never the same.
  ASSERT_EQ(RunProcess(M2100D_PATH, {"--new-token", file + "2"}).status, 0);
  std::ifstream in2(file + "2");
  std::string token2;
  std::getline(in2, token2);
  EXPECT_NE(token, token2);
}

TEST_F(ServiceTest, AnAddressOtherThanLoopbackNeedsAToken) {
  const ProcessResult refused = RunProcess(M2100D_PATH, {"--port", Line(), "--no-log", "--http", "0.0.0.0:0"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("m2100d --new-token FILE"), std::string::npos) << refused.err;
  const ProcessResult text = RunProcess(M2100D_PATH, {"--port", Line(), "--no-log", "--http", "off", "--text", "0.0.0.0:0"});
  EXPECT_EQ(text.status, 2);
}

TEST_F(ServiceTest, WithATokenFileEveryClientMustGiveTheToken) {
  const std::string file = dir_.Path() + "/token";
  ASSERT_EQ(RunProcess(M2100D_PATH, {"--new-token", file}).status, 0);
  std::ifstream in(file);
  std::string token;
  std::getline(in, token);
  StartSim();
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "0", "--token-file", file}, true))
      << daemon_.Error();

  const std::map<std::string, std::string> bearer = {{"Authorization", "Bearer " + token}};
  for (int i = 0; i < 300; ++i) {
    const HttpReply reply = HttpExchange(Port(), HttpRequestText("GET", "/api/state", Port(), "", bearer));
    if (Parse(reply.body).value("line", Json::object()).value("state", "") == "up") break;
    poll(nullptr, 0, 100);
  }

  struct AuthCase {
    const char* name;
    std::string authorization;
    int status;
  };
  const AuthCase cases[] = {
      {"none", "", 401},
      {"wrong", "Bearer " + std::string(32, '0'), 401},
      {"prefix", "Bearer " + token.substr(0, 31), 401},
      {"not_bearer", "Basic " + token, 401},
      {"right", "Bearer " + token, 200},
  };
  for (const AuthCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply get =
        HttpExchange(Port(), HttpRequestText("GET", "/api/state", Port(), "", {{"Authorization", c.authorization}}));
    EXPECT_EQ(get.status, c.status) << get.body;
    const HttpReply post = HttpExchange(
        Port(), HttpRequestText("POST", "/api/refresh", Port(), "{}", {{"Authorization", c.authorization}}));
    EXPECT_EQ(post.status, c.status == 200 ? 200 : 401) << post.body;
    if (c.status != 200) {
      EXPECT_EQ(Parse(post.body)["error"], "unauthorized");
    }
  }

  {
    TextClient wrong(daemon_.TextPort());
    EXPECT_EQ(wrong.Ask("GET").rfind("ER unauthorized", 0), 0u);
    EXPECT_EQ(wrong.Ask("AUTH " + std::string(32, '0')).rfind("ER unauthorized", 0), 0u);
    EXPECT_EQ(wrong.ReadLine(), "<closed>");
  }
  TextClient right(daemon_.TextPort());
  EXPECT_EQ(right.Ask("AUTH " + token), "OK authorized");
  EXPECT_EQ(right.Ask("GET").rfind("OK seq=", 0), 0u);

  // A WebSocket upgrade with a wrong token is refused at once (one without
  // a token may still give it as its first message).
  const std::map<std::string, std::string> upgrade = {{"Upgrade", "websocket"},
                                                      {"Connection", "Upgrade"},
                                                      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                                      {"Sec-WebSocket-Version", "13"}};
  const HttpReply wrongQuery = HttpExchange(
      Port(), HttpRequestText("GET", "/api/ws?token=" + std::string(32, '0'), Port(), "", upgrade));
  EXPECT_EQ(wrongQuery.status, 401) << wrongQuery.body;
  std::map<std::string, std::string> wrongBearer = upgrade;
  wrongBearer["Authorization"] = "Bearer " + std::string(32, '0');
  EXPECT_EQ(HttpExchange(Port(), HttpRequestText("GET", "/api/ws", Port(), "", wrongBearer)).status, 401);

  // A WebSocket from a page gives it in the query.
  const std::string command = std::string(M2100_WS_CLIENT) + " 'ws://127.0.0.1:" + std::to_string(Port()) +
                              "/api/ws?token=" + token + "' 13 2>&1";
  FILE* client = popen(command.c_str(), "r");
  ASSERT_NE(client, nullptr);
  char line[8192];
  for (const char* expected : {"state ", "answer "}) {
    const std::string got = std::fgets(line, sizeof line, client) != nullptr ? line : "";
    EXPECT_EQ(got.rfind(expected, 0), 0u) << got;
  }
  EXPECT_EQ(HttpExchange(Port(), HttpRequestText("POST", "/api/crosspoint", Port(), R"({"dest":"aux1","source":13})",
                                                 bearer))
                .status,
            200);
  const std::string event = std::fgets(line, sizeof line, client) != nullptr ? line : "";
  EXPECT_EQ(event.rfind("event ", 0), 0u) << event;
  EXPECT_EQ(pclose(client), 0);
}

// With a token: a client that owes it is hung up on after three other
// lines, or after a short silence; a WebSocket that owes it as its first
// message likewise.
TEST_F(ServiceTest, AClientThatOwesTheTokenIsHungUpOnSoon) {
  const std::string file = dir_.Path() + "/token";
  ASSERT_EQ(RunProcess(M2100D_PATH, {"--new-token", file}).status, 0);
  StartSim();
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "0", "--token-file", file, "--idle-timeout",
                             "1"},
                            true))
      << daemon_.Error();
  {
    TextClient chatty(daemon_.TextPort());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(chatty.Ask("GET").rfind("ER unauthorized", 0), 0u) << i;
    EXPECT_EQ(chatty.Ask("GET"), "<closed>");
  }
  const int silent = ConnectTo(daemon_.TextPort());
  ASSERT_GE(silent, 0);
  EXPECT_TRUE(EndedByServer(silent));
  close(silent);
  const int socket = StalledSocketClient(Port());
  ASSERT_GE(socket, 0);
  EXPECT_TRUE(EndedByServer(socket));
  close(socket);
}

// A token file others may read is refused: the service does not start.
TEST_F(ServiceTest, ATokenFileOthersMayReadIsRefused) {
  const std::string file = dir_.Path() + "/token";
  ASSERT_EQ(RunProcess(M2100D_PATH, {"--new-token", file}).status, 0);
  for (const mode_t mode : {0644, 0640, 0604, 0660}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    const ProcessResult refused =
        RunProcess(M2100D_PATH, {"--port", Line(), "--no-log", "--http", "127.0.0.1:0", "--token-file", file});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("chmod 600"), std::string::npos) << refused.err;
  }
}

// Once it says where it listens, a stop is its own to handle: whoever read
// that may stop it at once. Run a few times: the gap was short.
TEST_F(ServiceTest, AStopRightAfterItSaysWhereItListensEndsWithZero) {
  StartSim();
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.Start({"--port", Line(), "--no-log", "--poll", "0"})) << daemon.Error();
    EXPECT_EQ(daemon.Stop(), 0);
  }
}

// A stop during an exchange lets it end, whatever more stops come
// meanwhile (an impatient operator, a service manager): none of them may
// end the program before its wrap-up.
TEST_F(ServiceTest, StopsDuringAnExchangeLetItEndAndTheServiceEndsWithZero) {
  const std::string frameLog = dir_.Path() + "/frames";
  StartSim({"--fault", "silent", "--frame-log", frameLog});
  StartDaemon();
  ASSERT_TRUE(WaitForLine("no-reply"));
  const int before = ReadFrameLog(frameLog).requests;
  std::thread client([this] { HttpPost(Port(), "/api/bypass", R"({"on":true})"); });
  // The set is on the line (the silent switcher holds it there for 5 s).
  for (int i = 0; i < 1000 && ReadFrameLog(frameLog).requests == before; ++i) poll(nullptr, 0, 10);
  ASSERT_GT(ReadFrameLog(frameLog).requests, before);
  std::optional<int> status;
  for (int i = 0; i < 3000 && !status; ++i) status = daemon_.Signal(SIGTERM, 10);
  client.join();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
}

// A token that cannot be written (here: no file may grow, as on a full
// disk) leaves nothing behind: the token file there before keeps its token,
// and neither a part-written file nor a folder made for it stays.
TEST_F(ServiceTest, ANewTokenThatCannotBeWrittenLeavesTheOldOneAndNothingElse) {
  const auto newTokenOnAFullDisk = [](const std::string& file) {
    return RunProcess("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" --new-token \"$1\"", M2100D_PATH, file});
  };
  const std::string folder = dir_.Path() + "/state";
  const std::string file = folder + "/m2100d.token";
  ASSERT_EQ(RunProcess(M2100D_PATH, {"--new-token", file}).status, 0);
  std::string before;
  std::getline(std::ifstream(file), before);
  ASSERT_EQ(before.size(), 32u);

  const ProcessResult over = newTokenOnAFullDisk(file);
  EXPECT_EQ(over.status, 1) << over.err;
  std::string after;
  std::getline(std::ifstream(file), after);
  EXPECT_EQ(after, before);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"m2100d.token"});

  const ProcessResult fresh = newTokenOnAFullDisk(dir_.Path() + "/made/for/it/m2100d.token");
  EXPECT_EQ(fresh.status, 1) << fresh.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() + "/made"));
}

// With no --http, the built-in pair: on a system without IPv6 (a container,
// a kernel booted without it) the service serves 127.0.0.1 alone rather
// than refusing to start; an address given is still one it must have. Run
// in a network namespace of its own (root only) whose loopback has no ::1,
// where port 8100 is the test's alone.
TEST_F(ServiceTest, WithoutIpv6TheDefaultAddressesAreLoopbackV4Alone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  const std::string withoutIpv6 =
      "ip link set lo up && sysctl -qw net.ipv6.conf.lo.disable_ipv6=1 && ! ip -6 addr show dev lo | grep -q inet6 && "
      "exec \"$0\" \"$@\"";
  const auto inNamespace = [&](const std::vector<std::string>& daemonArgs) {
    std::vector<std::string> args = {"-n", "/bin/sh", "-c", withoutIpv6, M2100D_PATH};
    args.insert(args.end(), daemonArgs.begin(), daemonArgs.end());
    return args;
  };
  if (RunProcess("/usr/bin/unshare", inNamespace({"--version"})).status != 0) {
    GTEST_SKIP() << "no network namespace without IPv6 here";
  }
  StartSim();
  PipedChild daemon;
  ASSERT_EQ(daemon.Start("/usr/bin/unshare", inNamespace({"--port", Line(), "--no-log", "--poll", "0"})), "");
  setvbuf(daemon.Output(), nullptr, _IONBF, 0);
  pollfd p{fileno(daemon.Output()), POLLIN, 0};
  char line[512] = {};
  ASSERT_GT(poll(&p, 1, 30000), 0);
  const std::string first = std::fgets(line, sizeof line, daemon.Output()) != nullptr ? line : "";
  EXPECT_EQ(first, "listening on http://127.0.0.1:8100\n");
  EXPECT_EQ(daemon.Stop(20000), 0);

  const ProcessResult given =
      RunProcess("/usr/bin/unshare", inNamespace({"--port", Line(), "--no-log", "--http", "[::1]:0"}));
  EXPECT_EQ(given.status, 1);
  EXPECT_NE(given.err.find("cannot listen on [::1]:0"), std::string::npos) << given.err;
}

// A stop lets the exchange on the line end and starts no other: with a
// switcher that takes 3 s over each answer, the four reads at start would
// otherwise all be made after the stop.
TEST_F(ServiceTest, AStopStartsNoFurtherExchange) {
  const std::string frameLog = dir_.Path() + "/frames";
  StartSim({"--fault", "delay=3000", "--frame-log", frameLog});
  StartDaemon();
  for (int i = 0; i < 1000 && ReadFrameLog(frameLog).requests == 0; ++i) poll(nullptr, 0, 10);
  ASSERT_EQ(ReadFrameLog(frameLog).requests, 1);
  EXPECT_EQ(daemon_.Stop(), 0);
  EXPECT_EQ(ReadFrameLog(frameLog).requests, 1);
}

// A token file's first line is the token, whole: one longer than a token
// may be is refused with the reason, not cut short to a token no client
// has. And --new-token does not wait for ever on a pipe put where it
// writes the new token.
TEST_F(ServiceTest, AnOverlongTokenIsRefusedAndAPipeIsNotWaitedOn) {
  const std::string file = dir_.Path() + "/token";
  {
    std::ofstream out(file);
    out << std::string(300, 'a') << "\n";
  }
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  StartSim();
  // Under a time limit: a service that took the token would serve on.
  const ProcessResult refused = RunProcess(
      "/usr/bin/timeout", {"20", M2100D_PATH, "--port", Line(), "--no-log", "--http", "127.0.0.1:0", "--token-file", file});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("longer than 255 characters"), std::string::npos) << refused.err;

  const std::string other = dir_.Path() + "/other";
  ASSERT_EQ(mkfifo((other + ".new").c_str(), 0600), 0);
  const ProcessResult made = RunProcess("/usr/bin/timeout", {"20", M2100D_PATH, "--new-token", other});
  EXPECT_NE(made.status, 0);
  EXPECT_NE(made.status, 124) << "it waited on the pipe";
  EXPECT_NE(made.err.find("other.new is there and is not a regular file"), std::string::npos) << made.err;
  struct stat info {};
  EXPECT_NE(stat(other.c_str(), &info), 0);
  // The pipe is not the service's to remove.
  ASSERT_EQ(stat((other + ".new").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Blanks around the token are not the token, but do not shorten the line
// that may hold it: a token of the longest length with blanks before it is
// taken whole, and the service asks for all of it.
TEST_F(ServiceTest, ATokenOfTheLongestLengthIsTakenWholeBlanksAndAll) {
  const std::string file = dir_.Path() + "/token";
  const std::string token(255, 'k');
  {
    std::ofstream out(file);
    out << "   " << token << " \r\n";
  }
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  StartSim();
  StartDaemon({"--poll", "0", "--token-file", file});
  const auto ask = [this](const std::string& given) {
    return HttpExchange(Port(), HttpRequestText("GET", "/api/state", Port(), "", {{"Authorization", "Bearer " + given}}))
        .status;
  };
  EXPECT_EQ(ask(token), 200);
  EXPECT_EQ(ask(token.substr(0, 252)), 401);
}

// The kernel's timer on the service's end of a connection from local port
// `clientPort` to `servicePort`, as /proc/net/tcp shows it: 2 for the
// keep-alive timer, 0 for none; -1 when the connection is not found.
int ServiceSideTimer(int servicePort, int clientPort) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer;
    fields >> slot >> local >> remote >> state >> queues >> timer;
    const auto port = [](const std::string& address) {
      const auto colon = address.rfind(':');
      return colon == std::string::npos ? -1 : static_cast<int>(std::stoul(address.substr(colon + 1), nullptr, 16));
    };
    if (port(local) == servicePort && port(remote) == clientPort) return std::stoi(timer.substr(0, 2), nullptr, 16);
  }
  return -1;
}

int LocalPortOf(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
  return ntohs(address.sin_port);
}

// A client that vanishes without a word must not hold its place for ever:
// every client's connection, a subscriber's too, has the keep-alive timer
// running on the service's end.
TEST_F(ServiceTest, EveryClientConnectionIsWatchedByKeepAliveProbes) {
  StartSim();
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "0"}, true)) << daemon_.Error();
  const int http = ConnectTo(Port());
  ASSERT_GE(http, 0);
  const int text = ConnectTo(daemon_.TextPort());
  ASSERT_GE(text, 0);
  const std::string subscribe = "SUBSCRIBE\r\n";
  ASSERT_EQ(send(text, subscribe.data(), subscribe.size(), MSG_NOSIGNAL), static_cast<ssize_t>(subscribe.size()));
  for (const auto& [fd, port] : {std::pair{http, Port()}, std::pair{text, daemon_.TextPort()}}) {
    SCOPED_TRACE(port);
    int timer = -1;
    // The service's end is set up just after the accept.
    for (int i = 0; i < 200 && timer != 2; ++i) {
      timer = ServiceSideTimer(port, LocalPortOf(fd));
      if (timer != 2) poll(nullptr, 0, 10);
    }
    EXPECT_EQ(timer, 2);
  }
  close(http);
  close(text);
}

// --- Every command answered in its time, and at once while the line is down ---

}  // namespace
