// m2100d against the simulator on a pseudo-terminal: each route and each
// way an exchange ends, the line lost and back, bad input that leaves the
// service up and the line untouched, and a WebSocket client seeing a
// change made over HTTP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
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
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_client.h"

namespace {

constexpr const char* kDestinationWords[] = {"pgm", "pst", "aux1", "aux2"};

struct RouteCase {
  const char* name;
  const char* target;
  const char* body;
  const char* pointer;  // a value of the state answered, or nullptr
  Json expected;
  const char* message;  // the console's message answered
};

const RouteCase kRouteCases[] = {
    {"crosspoint", "/api/crosspoint", R"({"dest":"pst","source":9})", "/crosspoints/pst", 9, "Set Succeed."},
    {"take", "/api/take", R"({"pgm":5,"pst":6})", nullptr, nullptr, "Set Succeed."},
    {"take_all", "/api/take-all", R"({"pgm":7,"pst":8,"aux1":9,"aux2":10})", "/crosspoints/aux2", 10,
     "Set Succeed."},
    {"bypass_on", "/api/bypass", R"({"on":true})", "/bypass", true, "Set Succeed."},
    {"lock", "/api/lock", R"({"dest":"aux2","locked":true})", "/locks/aux2", true, "Set Succeed."},
    {"locks_all", "/api/locks", R"({"all":true})", "/locks/pst", true, "Set Succeed."},
    {"tx_start", "/api/tx-start", "{}", nullptr, nullptr, "Set Succeed."},
    {"refresh", "/api/refresh", "{}", "/line/state", "up", "Get Aux Att Info Succeed."},
};

TEST_F(ServiceTest, EveryRouteIsAcceptedAndAnswersWithTheStateReadBack) {
  StartSim();
  StartDaemon();
  ASSERT_TRUE(WaitForLine("up"));
  std::uint64_t seq = State()["seq"];
  for (const RouteCase& c : kRouteCases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = HttpPost(Port(), c.target, c.body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json answer = Parse(reply.body);
    ASSERT_TRUE(answer.is_object()) << reply.body;
    EXPECT_EQ(answer["result"], "accepted");
    EXPECT_EQ(answer["message"], c.message) << reply.body;
    if (c.pointer != nullptr) {
      EXPECT_EQ(answer["state"][Json::json_pointer(c.pointer)], c.expected) << reply.body;
    }
    EXPECT_GE(answer["state"]["seq"].get<std::uint64_t>(), seq);
    seq = answer["state"]["seq"];
  }
  // GET changes nothing; the state read at start came from the switcher.
  const Json state = State();
  EXPECT_EQ(state["line"]["port"], Line());
  EXPECT_EQ(state["seq"], seq);
}

TEST_F(ServiceTest, ASetTheSwitcherRefusesIs409WithTheConsolesMessage) {
  StartSim({"--fault", "nak"});
  StartDaemon();
  ASSERT_TRUE(WaitForLine("up"));
  const HttpReply reply = HttpPost(Port(), "/api/crosspoint", R"({"dest":"pgm","source":3})");
  EXPECT_EQ(reply.status, 409) << reply.body;
  const Json answer = Parse(reply.body);
  EXPECT_EQ(answer["error"], "refused");
  EXPECT_EQ(answer["message"], "Set Error.");
}

TEST_F(ServiceTest, ASilentSwitcherIsNoReplyAnd504) {
  StartSim({"--fault", "silent"});
  StartDaemon();
  ASSERT_TRUE(WaitForLine("no-reply"));
  const HttpReply reply = HttpPost(Port(), "/api/bypass", R"({"on":true})");
  EXPECT_EQ(reply.status, 504) << reply.body;
  EXPECT_EQ(Parse(reply.body)["error"], "no-reply");
  EXPECT_EQ(Parse(reply.body)["message"], "读取数据失败！");
}

TEST_F(ServiceTest, ALostLineIsDownAt503AndIsReopenedAndReread) {
  StartSim({"--sources", "2", "3", "4", "5"});
  StartDaemon();
  ASSERT_TRUE(WaitForLine("up"));
  EXPECT_EQ(State()["crosspoints"]["aux2"], 5);
  sim_.Stop();

  // The first command after the loss finds it: down at once, nothing queued.
  HttpReply reply = HttpPost(Port(), "/api/crosspoint", R"({"dest":"pgm","source":3})");
  EXPECT_EQ(reply.status, 503) << reply.body;
  EXPECT_EQ(Parse(reply.body)["error"], "line-down");
  EXPECT_EQ(State()["line"]["state"], "down");
  EXPECT_FALSE(State()["line"]["reason"].get<std::string>().empty());
  reply = HttpPost(Port(), "/api/bypass", R"({"on":true})");
  EXPECT_EQ(reply.status, 503) << reply.body;

  // Back with other sources: the whole state is read anew.
  StartSim({"--sources", "6", "7", "8", "9"});
  ASSERT_TRUE(WaitForLine("up"));
  EXPECT_EQ(State()["crosspoints"]["aux2"], 9);
  EXPECT_EQ(HttpPost(Port(), "/api/crosspoint", R"({"dest":"pgm","source":3})").status, 200);
}

TEST_F(ServiceTest, TheIdlePollSeesTheLineGoAndComeBack) {
  StartSim();
  StartDaemon({"--poll", "100"});
  ASSERT_TRUE(WaitForLine("up"));
  sim_.Stop();
  EXPECT_TRUE(WaitForLine("down"));
  StartSim();
  EXPECT_TRUE(WaitForLine("up"));
}

// The traffic record read from a point, and its newest rows alone.
TEST_F(ServiceTest, TheTrafficRecordIsReadOnFromAPointOrForItsNewestRows) {
  StartSim();
  StartDaemon();
  ASSERT_TRUE(WaitForLine("up"));
  for (int source : {5, 6, 7}) {
    ASSERT_EQ(HttpPost(Port(), "/api/crosspoint", R"({"dest":"aux1","source":)" + std::to_string(source) + "}").status,
              200);
  }
  const std::uint64_t last = TrafficLast();
  const Json newest = Parse(HttpGet(Port(), "/api/traffic?last=2").body);
  ASSERT_EQ(newest["records"].size(), 2u);
  EXPECT_EQ(newest["records"][1]["id"], last);
  EXPECT_EQ(newest["records"][0]["id"], last - 1);
  EXPECT_EQ(newest["last"], last);
  const Json after = Parse(HttpGet(Port(), "/api/traffic?since=" + std::to_string(last - 1)).body);
  ASSERT_EQ(after["records"].size(), 1u);
  EXPECT_EQ(after["records"][0]["id"], last);
  EXPECT_EQ(HttpGet(Port(), "/api/traffic?last=x").status, 400);
}

// The poll reads the switcher every 100 ms here; only reads that find
// something (here, none) reach the operation log. The start-up reads and a
// client's set with its read-back do.
TEST_F(ServiceTest, TheIdlePollLogsOnlyWhatItFinds) {
  StartSim();
  const std::string logs = dir_.Path() + "/logs";
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--log-dir", logs, "--poll", "100"})) << daemon_.Error();
  ASSERT_TRUE(WaitForLine("up"));
  poll(nullptr, 0, 1000);
  ASSERT_EQ(HttpPost(Port(), "/api/crosspoint", R"({"dest":"pgm","source":7})").status, 200);
  poll(nullptr, 0, 1000);
  const Json traffic = Parse(HttpGet(Port(), "/api/traffic?since=0").body);
  int polls = 0;
  for (const Json& record : traffic.value("records", Json::array())) polls += record.value("client", "") == "poll";
  EXPECT_GE(polls, 10);
  ASSERT_EQ(daemon_.Stop(), 0);  // the log is flushed at the stop

  int getAll = 0, set = 0;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      getAll += line.rfind("[Oper]  Get All Crosspoint Info--", 0) == 0;
      set += line.rfind("[Oper]  Set Pgm Channel Id(7)--", 0) == 0;
    }
  }
  EXPECT_EQ(set, 1);
  EXPECT_EQ(getAll, 2);  // at start and the set's read-back
}

struct BadCase {
  const char* name;
  std::string (*request)(int port);
  int status;
  const char* field;  // the field the answer names, or nullptr
  const char* message;  // the message, when it is the console's own
};

std::string Post(int port, const char* target, const std::string& body) {
  return HttpRequestText("POST", target, port, body);
}

const BadCase kBadCases[] = {
    {"malformed_json", [](int p) { return Post(p, "/api/crosspoint", R"({"dest":"pgm",)"); }, 400, nullptr, nullptr},
    {"not_an_object", [](int p) { return Post(p, "/api/crosspoint", "[1,2]"); }, 400, nullptr, nullptr},
    {"channel_as_text", [](int p) { return Post(p, "/api/crosspoint", R"({"dest":"pgm","source":"5"})"); }, 400,
     "source", nullptr},
    {"channel_0", [](int p) { return Post(p, "/api/crosspoint", R"({"dest":"pgm","source":0})"); }, 400, "source",
     "Please Set Pgm Channel in middle of 1~18"},
    {"channel_19", [](int p) { return Post(p, "/api/crosspoint", R"({"dest":"aux2","source":19})"); }, 400,
     "source", "Please Set Aux2 Channel in middle of 1~18"},
    {"channel_huge", [](int p) { return Post(p, "/api/crosspoint", R"({"dest":"pst","source":18446744073709551615})"); },
     400, "source", "Please Set Pst Channel in middle of 1~18"},
    {"channel_fraction", [](int p) { return Post(p, "/api/crosspoint", R"({"dest":"pst","source":5.5})"); }, 400,
     "source", nullptr},
    {"take_pst_0", [](int p) { return Post(p, "/api/take", R"({"pgm":1,"pst":0})"); }, 400, "pst",
     "Please Set Pgm/Pst Channel in middle of 1~18"},
    {"unknown_dest", [](int p) { return Post(p, "/api/lock", R"({"dest":"aux3","locked":true})"); }, 400, "dest",
     nullptr},
    {"missing_field", [](int p) { return Post(p, "/api/take", R"({"pgm":1})"); }, 400, "pst", nullptr},
    {"unknown_field", [](int p) { return Post(p, "/api/bypass", R"({"on":true,"off":false})"); }, 400, "off", nullptr},
    {"flag_as_number", [](int p) { return Post(p, "/api/bypass", R"({"on":1})"); }, 400, "on", nullptr},
    {"body_over_4_kib", [](int p) { return Post(p, "/api/bypass", std::string(5000, ' ') + R"({"on":true})"); }, 413,
     nullptr, nullptr},
    {"headers_over_8_kib",
     [](int p) { return HttpRequestText("GET", "/api/state", p, "", {{"X-Filler", std::string(9000, 'x')}}); }, 431,
     nullptr, nullptr},
    {"foreign_host",
     [](int p) { return HttpRequestText("POST", "/api/bypass", p, R"({"on":true})", {{"Host", "evil.example"}}); }, 403,
     nullptr, nullptr},
    {"foreign_host_on_get",
     [](int p) { return HttpRequestText("GET", "/api/state", p, "", {{"Host", "evil.example:8100"}}); }, 403, nullptr,
     nullptr},
    {"foreign_origin",
     [](int p) {
       return HttpRequestText("POST", "/api/bypass", p, R"({"on":true})", {{"Origin", "http://evil.example"}});
     },
     403, nullptr, nullptr},
    {"origin_on_another_port",
     [](int p) {
       return HttpRequestText("POST", "/api/bypass", p, R"({"on":true})", {{"Origin", "http://127.0.0.1:3000"}});
     },
     403, nullptr, nullptr},
    {"origin_on_another_loopback_address",
     [](int p) {
       return HttpRequestText("POST", "/api/bypass", p, R"({"on":true})",
                              {{"Origin", "http://127.0.0.9:" + std::to_string(p)}});
     },
     403, nullptr, nullptr},
    {"origin_ipv6_loopback_on_another_port",
     [](int p) {
       return HttpRequestText("POST", "/api/bypass", p, R"({"on":true})", {{"Origin", "http://[::1]:3000"}});
     },
     403, nullptr, nullptr},
    {"origin_https_on_the_same_host_and_port",
     [](int p) {
       return HttpRequestText("POST", "/api/bypass", p, R"({"on":true})",
                              {{"Origin", "https://127.0.0.1:" + std::to_string(p)}});
     },
     403, nullptr, nullptr},
    {"socket_from_another_port",
     [](int p) {
       return HttpRequestText("GET", "/api/ws", p, "",
                              {{"Origin", "http://localhost:3000"},
                               {"Host", "localhost:" + std::to_string(p)},
                               {"Upgrade", "websocket"},
                               {"Connection", "Upgrade"},
                               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                               {"Sec-WebSocket-Version", "13"}});
     },
     403, nullptr, nullptr},
    {"null_origin",
     [](int p) { return HttpRequestText("POST", "/api/bypass", p, R"({"on":true})", {{"Origin", "null"}}); }, 403,
     nullptr, nullptr},
    {"socket_from_foreign_origin",
     [](int p) {
       return HttpRequestText("GET", "/api/ws", p, "",
                              {{"Origin", "http://evil.example"},
                               {"Upgrade", "websocket"},
                               {"Connection", "Upgrade"},
                               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                               {"Sec-WebSocket-Version", "13"}});
     },
     403, nullptr, nullptr},
    {"form_body", [](int p) { return HttpRequestText("POST", "/api/bypass", p, "on=1", {{"Content-Type", "application/x-www-form-urlencoded"}}); },
     415, nullptr, nullptr},
    {"set_by_get", [](int p) { return HttpRequestText("GET", "/api/bypass?on=true", p); }, 405, nullptr, nullptr},
    {"post_to_state", [](int p) { return Post(p, "/api/state", "{}"); }, 405, nullptr, nullptr},
    {"unknown_path", [](int p) { return HttpRequestText("GET", "/api/nothing", p); }, 404, nullptr, nullptr},
    // "/" is the panel now (page_routes.h); any other path outside the API stays 404.
    {"outside_the_api", [](int p) { return HttpRequestText("GET", "/nothing.html", p); }, 404, nullptr, nullptr},
    {"traffic_since_text", [](int p) { return HttpRequestText("GET", "/api/traffic?since=x", p); }, 400, "since",
     nullptr},
    {"field_given_twice", [](int p) { return Post(p, "/api/crosspoint", R"({"dest":"pgm","dest":"pst","source":6})"); },
     400, nullptr, "the body gives a field twice"},
    {"field_given_twice_in_a_nested_object",
     [](int p) { return Post(p, "/api/bypass", R"({"on":true,"x":{"a":1,"a":2}})"); }, 400, nullptr,
     "the body gives a field twice"},
    {"two_host_headers",
     [](int p) {
       return "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) +
              "\r\nHost: evil.example\r\nConnection: close\r\n\r\n";
     },
     400, nullptr, nullptr},
    {"two_host_headers_on_a_page",
     [](int p) {
       return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) +
              "\r\nHost: evil.example\r\nConnection: close\r\n\r\n";
     },
     400, nullptr, nullptr},
    {"two_authorization_headers",
     [](int p) {
       return "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) +
              "\r\nAuthorization: Bearer a\r\nAuthorization: Bearer b\r\nConnection: close\r\n\r\n";
     },
     400, nullptr, nullptr},
    {"two_origin_headers",
     [](int p) {
       const std::string self = "127.0.0.1:" + std::to_string(p);
       return "POST /api/bypass HTTP/1.1\r\nHost: " + self + "\r\nOrigin: http://" + self +
              "\r\nOrigin: http://evil.example\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
              "Connection: close\r\n\r\n{\"on\":true}";
     },
     400, nullptr, nullptr},
    {"header_without_colon",
     [](int p) { return "GET /api/state HTTP/1.1\r\nHost 127.0.0.1:" + std::to_string(p) + "\r\n\r\n"; }, 400,
     nullptr, nullptr},
};

TEST_F(ServiceTest, BadRequestsAreRefusedAndLeaveTheServiceUpAndTheLineUntouched) {
  StartSim();
  StartDaemon();
  ASSERT_TRUE(WaitForLine("up"));
  const Json before = State();
  const std::uint64_t trafficBefore = TrafficLast();
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = HttpExchange(Port(), c.request(Port()));
    EXPECT_EQ(reply.status, c.status) << reply.body;
    const Json answer = Parse(reply.body);
    ASSERT_TRUE(answer.is_object()) << reply.body;
    EXPECT_TRUE(answer["error"].is_string()) << reply.body;
    EXPECT_TRUE(answer["message"].is_string()) << reply.body;
    if (c.field != nullptr) {
      EXPECT_EQ(answer.value("field", ""), c.field) << reply.body;
    }
    if (c.message != nullptr) {
      EXPECT_EQ(answer["message"], c.message);
    }
  }
  EXPECT_TRUE(daemon_.Running());
  EXPECT_EQ(TrafficLast(), trafficBefore);
  EXPECT_EQ(State(), before);
}

TEST_F(ServiceTest, AWebSocketClientGetsTheStateItsAnswerAndAChangeMadeOverHttp) {
  StartSim();
  StartDaemon();
  ASSERT_TRUE(WaitForLine("up"));
  const std::string command = std::string(M2100_WS_CLIENT) + " ws://127.0.0.1:" + std::to_string(Port()) +
                              "/api/ws 11 2>&1";
  FILE* client = popen(command.c_str(), "r");
  ASSERT_NE(client, nullptr);
  char line[8192];
  const auto next = [&]() -> std::string {
    return std::fgets(line, sizeof line, client) == nullptr ? std::string() : std::string(line);
  };
  const std::string state = next();
  ASSERT_EQ(state.rfind("state ", 0), 0u) << state;
  EXPECT_EQ(Parse(state.substr(6))["state"]["line"]["state"], "up");
  const std::string answer = next();
  ASSERT_EQ(answer.rfind("answer ", 0), 0u) << answer;
  EXPECT_EQ(Parse(answer.substr(7))["status"], 200);
  EXPECT_EQ(Parse(answer.substr(7))["state"]["bypass"], true);

  EXPECT_EQ(HttpPost(Port(), "/api/crosspoint", R"({"dest":"aux1","source":11})").status, 200);
  const std::string event = next();
  EXPECT_EQ(event.rfind("event ", 0), 0u) << event;
  EXPECT_EQ(pclose(client), 0);
}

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

}  // namespace

namespace {

struct TextCase {
  const char* line;
  const char* answer;  // what the answer starts with
};

const TextCase kTextCases[] = {
    {"HELP", "OK SET PGM|PST|AUX1|AUX2 n;"},
    {"set pgm 5", "OK seq="},
    {"SET PST 19", "ER Please Set Pst Channel in middle of 1~18"},
    {"SET AUX1 0", "ER Please Set Aux1 Channel in middle of 1~18"},
    {"SET AUX3 5", "ER usage: SET"},
    {"TAKE 3 4", "OK seq="},
    {"TAKE ALL 1 2 3 4", "OK seq="},
    {"TAKE ALL 1 2 3 99", "ER Please Set Aux2 Channel in middle of 1~18"},
    {"BYPASS ON", "OK seq="},
    {"BYPASS MAYBE", "ER usage: BYPASS ON|OFF"},
    {"LOCK AUX1", "OK seq="},
    {"UNLOCK ALL", "OK seq="},
    {"TX-START", "OK seq="},
    {"REFRESH", "OK seq="},
    {"GET", "OK seq="},
    {"FROB", "ER unknown command"},
    {"", "ER empty line"},
};

TEST_F(ServiceTest, TheTextPortAnswersEveryCommandAndPushesChangesAfterSubscribe) {
  StartSim();
  std::vector<std::string> args = {"--port", Line(), "--no-log", "--poll", "0"};
  ASSERT_TRUE(daemon_.Start(args, true)) << daemon_.Error();
  ASSERT_TRUE(WaitForLine("up"));
  TextClient client(daemon_.TextPort());
  ASSERT_TRUE(client.Connected());
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.line);
    const std::string answer = client.Ask(c.line);
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
  }
  const std::string state = client.Ask("GET");
  EXPECT_NE(state.find(" line=up pgm=1 pst=2 aux1=3 aux2=4 bypass=on locks=none "), std::string::npos) << state;

  ASSERT_EQ(client.Ask("SUBSCRIBE").rfind("OK seq=", 0), 0u);
  EXPECT_EQ(HttpPost(Port(), "/api/crosspoint", R"({"dest":"aux2","source":12})").status, 200);
  const std::string pushed = client.ReadLine();
  EXPECT_EQ(pushed.rfind("STATE seq=", 0), 0u) << pushed;
  EXPECT_NE(pushed.find(" aux2=12 "), std::string::npos) << pushed;
}

// How a client may end its lines, and how it may send them: in one piece,
// or the LF of a CR LF apart from its CR. Each piece is sent once the
// answers to the one before came.
struct LineEndCase {
  const char* name;
  std::vector<std::pair<std::string, int>> sends;  // bytes, and the answers they bring
};

const LineEndCase kLineEndCases[] = {
    {"LF", {{"GET\nHELP\n", 2}, {"GET\n", 1}}},
    {"CR alone", {{"GET\rHELP\r", 2}, {"GET\r", 1}}},
    {"CR LF", {{"GET\r\nHELP\r\n", 2}, {"GET\r\n", 1}}},
    {"CR LF split after the CR", {{"GET\r", 1}, {"\nHELP\r", 1}, {"\nGET\r\n", 1}}},
    {"mixed", {{"GET\rHELP\n", 2}, {"GET\r\n", 1}}},
};

// Three commands give three answers whatever ends their lines: a CR LF is
// one end, never a second, empty command.
TEST_F(ServiceTest, TheTextPortTakesCrOrLfOrCrLfAsTheEndOfALine) {
  StartSim();
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "0"}, true)) << daemon_.Error();
  ASSERT_TRUE(WaitForLine("up"));
  for (const LineEndCase& c : kLineEndCases) {
    SCOPED_TRACE(c.name);
    TextClient client(daemon_.TextPort());
    ASSERT_TRUE(client.Connected());
    std::vector<std::string> answers;
    for (const auto& [bytes, count] : c.sends) {
      client.Send(bytes);
      for (int i = 0; i < count; ++i) answers.push_back(client.ReadLine());
    }
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].rfind("OK seq=", 0), 0u) << answers[0];
    EXPECT_EQ(answers[1].rfind("OK SET PGM|PST|AUX1|AUX2 n;", 0), 0u) << answers[1];
    EXPECT_EQ(answers[2].rfind("OK seq=", 0), 0u) << answers[2];
  }
  // The bound of a line holds with a CR as its end: 511 bytes and the CR are
  // a line (an unknown command), 512 and the CR are not.
  TextClient longest(daemon_.TextPort());
  longest.Send(std::string(511, 'A') + "\r");
  EXPECT_EQ(longest.ReadLine().rfind("ER unknown command", 0), 0u);
  TextClient overlong(daemon_.TextPort());
  overlong.Send(std::string(512, 'A') + "\r");
  EXPECT_EQ(overlong.ReadLine(), "<closed>");
}

TEST_F(ServiceTest, TheTextPortHangsUpOnAnHttpRequestAndOnAnOverlongLine) {
  StartSim();
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "0"}, true)) << daemon_.Error();
  ASSERT_TRUE(WaitForLine("up"));
  const std::uint64_t trafficBefore = TrafficLast();
  {
    TextClient page(daemon_.TextPort());
    page.Send("POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nSET PGM 5\r\n");
    EXPECT_EQ(page.ReadLine(), "<closed>");
  }
  {
    TextClient flood(daemon_.TextPort());
    flood.Send(std::string(2000, 'A') + "\r\n");
    EXPECT_EQ(flood.ReadLine(), "<closed>");
  }
  EXPECT_EQ(TrafficLast(), trafficBefore);
  TextClient next(daemon_.TextPort());
  EXPECT_EQ(next.Ask("GET").rfind("OK seq=", 0), 0u);
}

}  // namespace

namespace {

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

}  // namespace

namespace {

TEST_F(ServiceTest, ManyClientsAtOnceAreEachAnsweredAndEveryWatcherSeesEveryChangeInOrder) {
  constexpr int kHttpClients = 32, kCommands = 20, kWatchers = 8;
  const std::string frameLog = dir_.Path() + "/frames.log";
  StartSim({"--frame-log", frameLog});
  // All from one address here: its bound is raised with the others.
  StartDaemon({"--poll", "0", "--max-clients", "48", "--max-clients-per-address", "64"});
  ASSERT_TRUE(WaitForLine("up"));
  std::vector<FILE*> watchers;
  const std::string command = std::string(M2100_WS_WATCH) + " ws://127.0.0.1:" + std::to_string(Port()) +
                              "/api/ws 17 2>&1";
  char line[1024];
  for (int i = 0; i < kWatchers; ++i) {
    watchers.push_back(popen(command.c_str(), "r"));
    ASSERT_NE(watchers.back(), nullptr);
    const std::string ready = std::fgets(line, sizeof line, watchers.back()) != nullptr ? line : "";
    ASSERT_EQ(ready, "ready\n");
  }

  // Each client sets its own destination to its own sequence of sources:
  // the answer's state must hold what it set, read back.
  std::vector<std::thread> clients;
  std::atomic<int> accepted{0};
  std::atomic<int> wrong{0};
  for (int c = 0; c < kHttpClients; ++c) {
    clients.emplace_back([&, c] {
      const char* dest = kDestinationWords[c % 3];
      for (int i = 0; i < kCommands; ++i) {
        const int source = 1 + (c + i) % 16;
        const HttpReply reply = HttpPost(
            Port(), "/api/crosspoint", std::string(R"({"dest":")") + dest + R"(","source":)" + std::to_string(source) + "}");
        const Json answer = Parse(reply.body);
        if (reply.status == 200) ++accepted;
        if (reply.status != 200 || answer["state"]["crosspoints"][dest] != source) ++wrong;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(accepted, kHttpClients * kCommands);
  EXPECT_EQ(wrong, 0);

  // The last change, that every watcher waits for.
  ASSERT_EQ(HttpPost(Port(), "/api/crosspoint", R"({"dest":"aux2","source":17})").status, 200);
  const std::uint64_t last = State()["seq"];
  std::string first;
  for (FILE* watcher : watchers) {
    const std::string result = std::fgets(line, sizeof line, watcher) != nullptr ? line : "";
    EXPECT_EQ(result.rfind("seqs ", 0), 0u) << result;
    std::istringstream words(result.substr(5));
    std::uint64_t from = 0, to = 0, count = 0;
    words >> from >> to >> count;
    EXPECT_EQ(to, last) << result;
    EXPECT_EQ(count, to - from) << result;
    if (first.empty()) first = result;
    EXPECT_EQ(result, first) << "every watcher saw the same changes";
    EXPECT_EQ(pclose(watcher), 0);
  }

  // On the line: one whole request at a time, each answered before the
  // next, and every set sent once.
  const FrameLogSummary frames = ReadFrameLog(frameLog);
  EXPECT_EQ(frames.crosspointSets, kHttpClients * kCommands + 1);
  EXPECT_GE(frames.requests, frames.crosspointSets);
  for (const std::string& fault : frames.faults) ADD_FAILURE() << fault;
  EXPECT_TRUE(frames.faults.empty());
}

}  // namespace

namespace {

// A WebSocket client that shakes hands and then never reads, on a small
// receive window.
int StalledSocketClient(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int small = 2048;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  const std::string upgrade = HttpRequestText("GET", "/api/ws", port, "",
                                              {{"Connection", "Upgrade"},
                                               {"Upgrade", "websocket"},
                                               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                               {"Sec-WebSocket-Version", "13"}});
  (void)send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL);
  return fd;
}

// Reads what is there until the server ends the connection; false if it
// has not within 10 s of quiet.
bool EndedByServer(int fd) {
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    if (recv(fd, buffer, sizeof buffer, 0) <= 0) return true;
  }
}

TEST_F(ServiceTest, AWebSocketClientThatDoesNotReadIsDroppedAndTheOthersGoOn) {
  StartSim();
  StartDaemon({"--poll", "0", "--client-queue", "1"});
  ASSERT_TRUE(WaitForLine("up"));
  const int stalled = StalledSocketClient(Port());
  ASSERT_GE(stalled, 0);
  const std::string command = std::string(M2100_WS_WATCH) + " ws://127.0.0.1:" + std::to_string(Port()) +
                              "/api/ws 17 2>&1";
  FILE* watcher = popen(command.c_str(), "r");
  ASSERT_NE(watcher, nullptr);
  char line[1024];
  ASSERT_STREQ(std::fgets(line, sizeof line, watcher), "ready\n");

  // Enough changes to fill the stalled client's socket and its queue.
  for (int i = 0; i < 300; ++i) {
    const std::string body = R"({"dest":"aux1","source":)" + std::to_string(1 + i % 16) + "}";
    ASSERT_EQ(HttpPost(Port(), "/api/crosspoint", body).status, 200) << i;
  }
  ASSERT_EQ(HttpPost(Port(), "/api/crosspoint", R"({"dest":"aux2","source":17})").status, 200);
  const std::string seen = std::fgets(line, sizeof line, watcher) != nullptr ? line : "";
  EXPECT_EQ(seen.rfind("seqs ", 0), 0u) << seen;
  EXPECT_EQ(pclose(watcher), 0);
  EXPECT_TRUE(EndedByServer(stalled));
  close(stalled);
  EXPECT_TRUE(daemon_.Running());
}

}  // namespace

namespace {

TEST_F(ServiceTest, AHostNameGivenIsTakenBesideTheLoopbackNames) {
  StartSim();
  StartDaemon({"--poll", "0", "--host-name", "Panel.Example"});
  const std::pair<const char*, int> cases[] = {
      {"panel.example:8100", 200}, {"PANEL.example", 200}, {"localhost:1", 200},   {"[::1]:8100", 200},
      {"127.0.0.2", 200},          {"other.example", 403}, {"panel.example.evil", 403}, {"", 403},
  };
  for (const auto& [host, status] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(HttpExchange(Port(), HttpRequestText("GET", "/api/state", Port(), "", {{"Host", host}})).status, status);
  }
}

}  // namespace

namespace {

// A TCP listener on a loopback port the system picks, for a network line
// the test serves itself: its descriptor (-1 on failure), and its name in
// `line` ("tcp://127.0.0.1:PORT").
int ListenOnLoopback(std::string& line) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(listener);
    return -1;
  }
  line = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  return listener;
}

// A line that takes every connection and hangs up at once: it never
// answers, so the service must keep backing off instead of reconnecting
// as fast as it can.
TEST_F(ServiceTest, ALineThatHangsUpAtOnceIsReopenedWithABackOff) {
  std::string line;
  const int listener = ListenOnLoopback(line);
  ASSERT_GE(listener, 0);
  ASSERT_TRUE(daemon_.Start({"--port", line, "--no-log", "--poll", "0"})) << daemon_.Error();

  int connections = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections;
    close(fd);
  }
  close(listener);
  EXPECT_LE(connections, 10);
  EXPECT_GE(connections, 1);
  EXPECT_TRUE(daemon_.Running());
  EXPECT_EQ(State()["line"]["state"], "down");
}

}  // namespace

namespace {

// A set the switcher refuses must not show up in the state when a later
// command reads back only part of it.
TEST_F(ServiceTest, ARefusedSetNeverReachesTheStateThroughALaterReadBack) {
  StartSim();
  StartDaemon();
  ASSERT_TRUE(WaitForLine("up"));
  const Json before = State()["crosspoints"];
  ASSERT_EQ(HttpPost(Port(), "/api/lock", R"({"dest":"pgm","locked":true})").status, 200);
  const HttpReply refused = HttpPost(Port(), "/api/crosspoint", R"({"dest":"pgm","source":7})");
  ASSERT_EQ(refused.status, 409) << refused.body;

  struct Next {
    const char* target;
    const char* body;
  };
  const Next nexts[] = {
      {"/api/bypass", R"({"on":true})"},
      {"/api/lock", R"({"dest":"aux1","locked":true})"},
      {"/api/bypass", R"({"on":false})"},
  };
  for (const Next& n : nexts) {
    SCOPED_TRACE(n.target);
    const HttpReply reply = HttpPost(Port(), n.target, n.body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(Parse(reply.body)["state"]["crosspoints"], before) << reply.body;
  }
  EXPECT_EQ(State()["crosspoints"], before);
  ASSERT_EQ(HttpPost(Port(), "/api/refresh", "{}").status, 200);
  EXPECT_EQ(State()["crosspoints"], before);
}

}  // namespace

namespace {

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A client's WebSocket frame: masked (with a zero key, which leaves the
// payload as it is), text, short.
std::string ClientTextFrame(const std::string& payload) {
  std::string frame = {static_cast<char>(0x81), static_cast<char>(0x80 | payload.size()), 0, 0, 0, 0};
  return frame + payload;
}

// One WebSocket floods commands and goes: it holds one place in the line's
// queue at a time, its commands stop with it, and another client is
// answered without waiting behind the flood.
TEST_F(ServiceTest, AWebSocketThatFloodsCommandsAndGoesLeavesTheLineToOthers) {
  StartSim();
  StartDaemon();
  ASSERT_TRUE(WaitForLine("up"));
  const int flood = StalledSocketClient(Port());
  ASSERT_GE(flood, 0);
  // It reads all it is sent, so it is never dropped for falling behind.
  std::thread drain([flood] {
    char buffer[65536];
    while (recv(flood, buffer, sizeof buffer, 0) > 0) {
    }
  });
  std::string frames;
  for (int i = 0; i < 20000; ++i) {
    frames += ClientTextFrame(R"({"id":)" + std::to_string(i) + R"(,"command":"crosspoint","dest":"aux1","source":)" +
                              std::to_string(1 + i % 16) + "}");
  }
  // As much as the sockets' buffers take: a service that reads one command
  // at a time leaves most of it unread.
  std::size_t sent = 0;
  while (sent < frames.size()) {
    const ssize_t n = send(flood, frames.data() + sent, frames.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  EXPECT_GT(sent, 0u);
  // Time for the service to take in what it will of the flood.
  poll(nullptr, 0, 200);
  shutdown(flood, SHUT_RDWR);
  drain.join();
  close(flood);
  const std::uint64_t closed = TrafficLast();

  // Nothing more runs for the client that went: the next one is answered
  // after at most the command that was in flight.
  const HttpReply reply = HttpPost(Port(), "/api/crosspoint", R"({"dest":"pgm","source":9})");
  EXPECT_EQ(reply.status, 200) << reply.body;
  const std::uint64_t answered = TrafficLast();
  EXPECT_LE(answered - closed, 10u) << "exchanges run for a client that has gone: " << closed << " " << answered;
  EXPECT_GT(closed, 20u) << "the flood was not run at all";
  poll(nullptr, 0, 500);
  EXPECT_EQ(TrafficLast(), answered);
  EXPECT_TRUE(daemon_.Running());
}

// Text clients that have each sent a line and then say nothing hold every
// place (--max-clients 4): a newcomer is turned away, and told why, until
// they are hung up on after the idle time; then HTTP is served again.
TEST_F(ServiceTest, SilentTextClientsAreHungUpOnAndHttpIsServedAgain) {
  StartSim();
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "0", "--idle-timeout", "1", "--max-clients", "4"},
                            true))
      << daemon_.Error();
  ASSERT_TRUE(WaitForLine("up"));
  std::vector<std::unique_ptr<TextClient>> silent;
  for (int i = 0; i < 4; ++i) {
    silent.push_back(std::make_unique<TextClient>(daemon_.TextPort()));
    ASSERT_EQ(silent.back()->Ask("GET").rfind("OK seq=", 0), 0u) << i;
  }
  const HttpReply refused = HttpGet(Port(), "/api/state");
  ASSERT_EQ(refused.status, 503);
  EXPECT_EQ(Parse(refused.body)["error"], "busy");
  EXPECT_EQ(Parse(refused.body)["message"], "too many clients (4)");
  EXPECT_EQ(TextClient(daemon_.TextPort()).ReadLine(), "ER busy: too many clients (4)");
  for (auto& client : silent) EXPECT_EQ(client->ReadLine(), "<closed>");
  EXPECT_EQ(HttpGet(Port(), "/api/state").status, 200);
  // A client that talks is not idle.
  TextClient talking(daemon_.TextPort());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(talking.Ask("GET").rfind("OK seq=", 0), 0u);
    poll(nullptr, 0, 500);
  }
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

}  // namespace

namespace {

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

}  // namespace

namespace {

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

}  // namespace

namespace {

// Reads until the server ends the connection, within `quietMs` of quiet
// each time; what came, or nothing when the server kept it open.
std::optional<std::string> ReadUntilClosed(int fd, int quietMs) {
  std::string got;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) return std::nullopt;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// A chunked body bounds its data, but a chunk's extension and the trailer
// are lines the parser keeps until they end: a line that never ends must
// not grow the service without bound. The connection is ended once the
// request is past any size it may have.
TEST_F(ServiceTest, AChunkLineThatNeverEndsIsCutOffNotKept) {
  StartSim();
  StartDaemon({"--poll", "0", "--idle-timeout", "60"});
  const std::map<std::string, std::string> chunked = {
      {"Content-Length", ""}, {"Transfer-Encoding", "chunked"}, {"Connection", ""}};
  const std::string head = HttpRequestText("POST", "/api/bypass", Port(), "", chunked);
  for (const char* start : {"1;a=", "0\r\nX-Trailer: "}) {
    SCOPED_TRACE(start);
    const int fd = ConnectTo(Port());
    ASSERT_GE(fd, 0);
    const std::string request = head + start + std::string(48 * 1024, 'b');
    (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    const std::optional<std::string> answer = ReadUntilClosed(fd, 10000);
    close(fd);
    ASSERT_TRUE(answer.has_value()) << "the service kept reading the line";
    if (!answer->empty()) {
      EXPECT_EQ(answer->rfind("HTTP/1.1 413", 0), 0u) << *answer;
    }
  }
  EXPECT_EQ(HttpGet(Port(), "/api/state").status, 200);
}

// Where a token is asked, a client refused its access is hung up on, and a
// connection that has not given the token is given the short time to do
// so, not the idle time of one that has: clients without the token cannot
// keep every place taken.
TEST_F(ServiceTest, AClientWithoutTheTokenKeepsNoConnection) {
  const std::string file = dir_.Path() + "/token";
  ASSERT_EQ(RunProcess(M2100D_PATH, {"--new-token", file}).status, 0);
  StartSim();
  StartDaemon({"--poll", "0", "--token-file", file, "--idle-timeout", "40"});
  const std::map<std::string, std::string> keepAlive = {{"Connection", ""}};
  for (const char* target : {"/api/state", "/api/traffic"}) {
    SCOPED_TRACE(target);
    const int fd = ConnectTo(Port());
    ASSERT_GE(fd, 0);
    const std::string request = HttpRequestText("GET", target, Port(), "", keepAlive);
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    const std::optional<std::string> answer = ReadUntilClosed(fd, 10000);
    close(fd);
    ASSERT_TRUE(answer.has_value()) << "kept open after a 401";
    EXPECT_EQ(answer->rfind("HTTP/1.1 401", 0), 0u) << *answer;
  }
  // The page needs no token; the connection that fetched it is then one
  // that owes it, and is hung up on well before the 40 s idle time.
  const int fd = ConnectTo(Port());
  ASSERT_GE(fd, 0);
  const std::string request = HttpRequestText("GET", "/", Port(), "", keepAlive);
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  const std::optional<std::string> answer = ReadUntilClosed(fd, 25000);
  close(fd);
  ASSERT_TRUE(answer.has_value()) << "a connection that owes the token was kept for the idle time";
  EXPECT_EQ(answer->rfind("HTTP/1.1 200", 0), 0u);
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

}  // namespace

namespace {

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

using Clock = std::chrono::steady_clock;

// A command and when it was answered, counted from when it was sent.
struct TimedReply {
  HttpReply reply;
  std::chrono::milliseconds took{0};
};

TimedReply TimedPost(int port, const std::string& target, const std::string& body) {
  const auto sent = Clock::now();
  TimedReply timed;
  timed.reply = HttpPost(port, target, body);
  timed.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  return timed;
}

// The read's 5 s and a margin: 6 s, and more for a loaded machine.
constexpr std::chrono::milliseconds kAnswerWithin{7500};

// A silent switcher holds the line for the 5 s of a client's command; the
// commands behind it are answered within their time, unsent, not after
// 10, 15 and 20 s.
TEST_F(ServiceTest, CommandsBehindAnExchangeThatGetsNoReplyAreAnsweredInTimeUnsent) {
  const std::string frameLog = dir_.Path() + "/frames";
  StartSim({"--fault", "silent", "--frame-log", frameLog});
  StartDaemon();
  ASSERT_TRUE(WaitForLine("no-reply"));
  const int before = ReadFrameLog(frameLog).requests;
  TimedReply first;
  std::thread firstClient([&] { first = TimedPost(Port(), "/api/bypass", R"({"on":true})"); });
  for (int i = 0; i < 1000 && ReadFrameLog(frameLog).requests == before; ++i) poll(nullptr, 0, 10);
  ASSERT_EQ(ReadFrameLog(frameLog).requests, before + 1);
  std::vector<TimedReply> behind(3);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < behind.size(); ++i) {
    clients.emplace_back([&, i] {
      behind[i] = TimedPost(Port(), "/api/crosspoint", R"({"dest":"pgm","source":)" + std::to_string(i + 2) + "}");
    });
  }
  firstClient.join();
  for (std::thread& client : clients) client.join();

  EXPECT_EQ(first.reply.status, 504) << first.reply.body;
  EXPECT_EQ(Parse(first.reply.body)["message"], "读取数据失败！");
  EXPECT_LT(first.took.count(), kAnswerWithin.count());
  for (const TimedReply& r : behind) {
    EXPECT_EQ(r.reply.status, 504) << r.reply.body;
    EXPECT_EQ(Parse(r.reply.body)["error"], "no-reply");
    EXPECT_EQ(Parse(r.reply.body)["message"], "the line was held by an exchange that got no reply; not sent");
    EXPECT_LT(r.took.count(), kAnswerWithin.count()) << r.reply.body;
  }
  EXPECT_EQ(ReadFrameLog(frameLog).requests, before + 1);
}

// A switcher that acknowledges sets but never answers the whole read: the
// set's client learns that the set was carried out within its time, not
// after the 5 s of the whole read that follows a silent spell and the 5 s
// of its read-back.
TEST_F(ServiceTest, ASetWhoseReadBackGetsNoReplyIsAnsweredInTime) {
  StartSim({"--script", "02 85 02 83 06 00 00 F0="});  // the whole read (get-all) answered with nothing
  StartDaemon();
  ASSERT_TRUE(WaitForLine("no-reply"));
  const TimedReply set = TimedPost(Port(), "/api/crosspoint", R"({"dest":"pst","source":9})");
  EXPECT_EQ(set.reply.status, 200) << set.reply.body;
  EXPECT_EQ(Parse(set.reply.body)["message"], "Set Succeed.");
  EXPECT_LT(set.took.count(), kAnswerWithin.count());
}

// A line to a server that takes each connection, answers nothing and
// closes it after a second (the line is lost, and opened again with a
// back-off), or a simulator that has gone: every command is answered at
// once, also while an opened line's first read waits.
struct DownCase {
  const char* name;
  bool heldServer;  // the holding server; else a simulator that was stopped
};

void PrintTo(const DownCase& c, std::ostream* os) { *os << c.name; }

class DownLineServiceTest : public ServiceTest, public ::testing::WithParamInterface<DownCase> {};

TEST_P(DownLineServiceTest, EveryCommandIsAnsweredWithin50Ms) {
  const auto postAll = [this] {
    constexpr int kCommands = 25;
    constexpr std::chrono::milliseconds kAtOnce{50};
    for (int i = 0; i < kCommands; ++i) {
      SCOPED_TRACE(i);
      const TimedReply r = TimedPost(Port(), "/api/crosspoint", R"({"dest":"aux1","source":4})");
      EXPECT_EQ(r.reply.status, 503) << r.reply.body;
      EXPECT_EQ(Parse(r.reply.body)["error"], "line-down") << r.reply.body;
      EXPECT_LT(r.took.count(), kAtOnce.count()) << r.reply.body;
    }
  };
  if (!GetParam().heldServer) {
    StartSim();
    StartDaemon({"--poll", "100"});
    ASSERT_TRUE(WaitForLine("up"));
    sim_.Stop();
    ASSERT_TRUE(WaitForLine("down"));
    postAll();
    return;
  }
  std::string line;
  const int listener = ListenOnLoopback(line);
  ASSERT_GE(listener, 0);
  std::atomic<int> accepted{0};
  std::atomic<bool> end{false};
  std::thread server([&] {
    while (!end) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      ++accepted;
      for (int i = 0; i < 20 && !end; ++i) poll(nullptr, 0, 50);  // a second, or until the test ends
      close(fd);
    }
  });
  ASSERT_TRUE(daemon_.Start({"--port", line, "--no-log", "--poll", "0"})) << daemon_.Error();
  // The first connection, then the first reopening: each time the worker
  // waits for the first read's answer while the commands come.
  for (int connection = 1; connection <= 2; ++connection) {
    SCOPED_TRACE(connection);
    for (int i = 0; i < 300 && accepted < connection; ++i) poll(nullptr, 0, 20);
    ASSERT_GE(accepted, connection);
    postAll();
  }
  end = true;
  server.join();
  close(listener);
}

const DownCase kDownCases[] = {{"a_server_that_holds_the_line_silent", true}, {"a_simulator_that_has_gone", false}};
INSTANTIATE_TEST_SUITE_P(Cases, DownLineServiceTest, ::testing::ValuesIn(kDownCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A line that takes no more bytes (its output stopped, as flow control
// stops it): the write times out, and the command gets the console's
// message for a failed write with that reason; the state names the device.
TEST_F(ServiceTest, AWriteThatTimesOutIsAnsweredWithTheWriteFailureAndItsReason) {
  StartSim();
  // A descriptor of the simulator's device, opened before the service
  // takes it for itself, to stop the device's output with.
  const int device = open(Line().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(device, 0);
  StartDaemon();
  ASSERT_TRUE(WaitForLine("up"));
  ASSERT_EQ(tcflow(device, TCOOFF), 0);
  const HttpReply reply = HttpPost(Port(), "/api/bypass", R"({"on":true})");
  const Json state = State();
  tcflow(device, TCOON);
  close(device);
  EXPECT_EQ(reply.status, 503) << reply.body;
  EXPECT_EQ(Parse(reply.body)["error"], "line-down");
  EXPECT_EQ(Parse(reply.body)["message"], "往串口写数据失败！ (write timed out)");
  EXPECT_EQ(state["line"]["state"], "down");
  EXPECT_EQ(state["line"]["reason"], "lost " + Line() + ": write timed out");
}

// The state's reason names the device a COM name resolved to.
TEST_F(ServiceTest, TheReasonALineIsDownNamesTheDeviceItsPortResolvedTo) {
  const std::string missing = dir_.Path() + "/no-such-device";
  setenv("M2100_COM7", missing.c_str(), 1);
  const bool started = daemon_.Start({"--port", "COM7", "--no-log", "--poll", "0"});
  unsetenv("M2100_COM7");
  ASSERT_TRUE(started) << daemon_.Error();
  for (int i = 0; i < 300 && State()["line"]["reason"] == "not opened yet"; ++i) poll(nullptr, 0, 10);
  EXPECT_EQ(State()["line"]["reason"].get<std::string>().rfind("cannot open " + missing + " (COM7): no such device", 0),
            0u)
      << State();
}

}  // namespace

namespace {

// Opens a WebSocket on `fd` by hand; true once the service answered 101.
bool UpgradeByHand(int fd, int port) {
  const std::string upgrade = HttpRequestText("GET", "/api/ws", port, "",
                                              {{"Connection", "Upgrade"},
                                               {"Upgrade", "websocket"},
                                               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                               {"Sec-WebSocket-Version", "13"}});
  if (send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(upgrade.size())) return false;
  std::string head;
  char c = 0;
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0 || recv(fd, &c, 1, 0) != 1) return false;
    head += c;
  }
  return head.rfind("HTTP/1.1 101", 0) == 0;
}

// The code of the first close frame the service sends (skipping the state
// it sends on joining), or -1 when none comes.
int CloseCodeReceived(int fd) {
  std::string got;
  for (;;) {
    for (std::size_t at = 0; at + 2 <= got.size();) {
      const unsigned char op = static_cast<unsigned char>(got[at]) & 0x0F;
      std::size_t length = static_cast<unsigned char>(got[at + 1]) & 0x7F;
      std::size_t header = 2;
      if (length == 126) {
        if (at + 4 > got.size()) break;
        length = (static_cast<unsigned char>(got[at + 2]) << 8) | static_cast<unsigned char>(got[at + 3]);
        header = 4;
      }
      if (at + header + length > got.size()) break;
      if (op == 0x8) {
        if (length < 2) return 1005;
        return (static_cast<unsigned char>(got[at + header]) << 8) | static_cast<unsigned char>(got[at + header + 1]);
      }
      at += header + length;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return -1;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return -1;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// A close frame's code is echoed only when a peer may send it; one that
// no endpoint may send (reserved, or past 4999) fails the connection with
// a protocol error, 1002.
TEST_F(ServiceTest, AWebSocketCloseWithACodeNoPeerMaySendIsAnsweredWithAProtocolError) {
  StartSim();
  StartDaemon();
  ASSERT_TRUE(WaitForLine("up"));
  const std::pair<int, int> cases[] = {{1000, 1000}, {1001, 1001}, {4999, 4999}, {3000, 3000}, {5000, 1002},
                                       {65535, 1002}, {999, 1002},  {1005, 1002}, {1016, 1002}, {2999, 1002}};
  for (const auto& [sent, expected] : cases) {
    SCOPED_TRACE(sent);
    const int fd = ConnectTo(Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(UpgradeByHand(fd, Port()));
    // Masked, with a key of zeros: the payload goes as it is.
    const unsigned char close[] = {0x88, 0x82, 0, 0, 0, 0, static_cast<unsigned char>(sent >> 8),
                                   static_cast<unsigned char>(sent & 0xFF)};
    ASSERT_EQ(send(fd, close, sizeof close, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof close));
    EXPECT_EQ(CloseCodeReceived(fd), expected);
    ::close(fd);
  }
  EXPECT_EQ(HttpGet(Port(), "/api/state").status, 200);
}

// Bound to 0.0.0.0, the service is reached on one of the machine's own
// addresses, or by its name: both are its own without --host-name. In a
// network namespace of its own (root only) with an address of the
// documentation range (on its loopback interface, which needs no driver),
// where a client in the same namespace reaches it.
TEST_F(ServiceTest, BoundToEveryAddressItTakesTheMachinesOwnAddressAndName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  const std::string token = dir_.Path() + "/token";
  ASSERT_EQ(RunProcess(M2100D_PATH, {"--new-token", token}).status, 0);
  std::string secret;
  std::getline(std::ifstream(token), secret);
  StartSim();
  // The namespace's host name is its own (a UTS namespace), so the test
  // knows it.
  const std::string script =
      "ip link set lo up && ip addr add 192.0.2.10/32 dev lo && hostname studio-3 && "
      "\"$0\" --port \"$1\" --no-log --poll 0 --http 0.0.0.0:8100 --token-file \"$2\" >/dev/null 2>&1 & "
      "for host in 192.0.2.10:8100 studio-3:8100 STUDIO-3.local:8100 192.0.2.11:8100 evil.example:8100; do "
      "python3 -c 'import sys, time, http.client\n"
      "for _ in range(100):\n"
      "    try:\n"
      "        c = http.client.HTTPConnection(\"192.0.2.10\", 8100, timeout=10); c.connect(); break\n"
      "    except OSError: time.sleep(0.1)\n"
      "c.putrequest(\"GET\", \"/api/state\", skip_host=True); c.putheader(\"Host\", sys.argv[1])\n"
      "c.putheader(\"Authorization\", \"Bearer \" + sys.argv[2]); c.endheaders()\n"
      "print(sys.argv[1], c.getresponse().status)' \"$host\" \"$3\"; done; kill $!; wait";
  if (RunProcess("/usr/bin/unshare", {"-n", "-u", "/bin/true"}).status != 0) {
    GTEST_SKIP() << "no network namespace here";
  }
  const ProcessResult run =
      RunProcess("/usr/bin/unshare", {"-n", "-u", "/bin/sh", "-c", script, M2100D_PATH, Line(), token, secret});
  EXPECT_EQ(run.out,
            "192.0.2.10:8100 200\nstudio-3:8100 200\nSTUDIO-3.local:8100 200\n192.0.2.11:8100 403\n"
            "evil.example:8100 403\n")
      << run.err;
}

}  // namespace
