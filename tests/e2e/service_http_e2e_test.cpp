// m2100d's HTTP API against the simulator on a pseudo-terminal: each route
// and each way an exchange ends, the traffic record, bad requests that
// leave the service up and the line untouched, the Host rule, and requests
// and connections the API bounds.
#include <gtest/gtest.h>
#include <poll.h>

#include <fstream>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/run_process.h"
#include "tests/support/service_fixture.h"

namespace {

// One row of the accept table, posted as it stands. `pointer` is a JSON pointer looked up inside
// the answer's `state`, so "/crosspoints/pst" means state.crosspoints.pst; with nullptr the
// state's value is not checked and `expected` is not read.
struct RouteCase {
  const char* name;
  const char* target;
  const char* body;
  const char* pointer;  // a value of the state answered, or nullptr
  // Held as Json so that one column can carry a number, a boolean or a string: 9, true and "up"
  // are each compared with the answer in their own JSON type.
  Json expected;
  const char* message;  // the console's message answered
};

// The rows run in this order against one daemon and one simulator with no restart between them, so
// a new row meets whatever the earlier rows set. The rows that lock outputs stand after those that
// set crosspoints; keep that in mind when adding a crosspoint row.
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
  // The floor for the first row. It is read after the line is up, and from there each answer's
  // `seq` becomes the floor for the next one.
  std::uint64_t seq = State()["seq"];
  for (const RouteCase& c : kRouteCases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = HttpPost(Port(), c.target, c.body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json answer = Parse(reply.body);
    // Stops the test here because the checks below index by key, and nlohmann::json throws when a
    // constant value that is not an object is indexed by a string.
    ASSERT_TRUE(answer.is_object()) << reply.body;
    EXPECT_EQ(answer["result"], "accepted");
    EXPECT_EQ(answer["message"], c.message) << reply.body;
    if (c.pointer != nullptr) {
      EXPECT_EQ(answer["state"][Json::json_pointer(c.pointer)], c.expected) << reply.body;
    }
    // At least, not greater: an exchange may leave `seq` where it was, but an answer must not
    // carry a state older than the one before it.
    EXPECT_GE(answer["state"]["seq"].get<std::uint64_t>(), seq);
    seq = answer["state"]["seq"];
  }
  // GET changes nothing; the state read at start came from the switcher.
  const Json state = State();
  EXPECT_EQ(state["line"]["port"], Line());
  // After the loop `seq` is the number in the last answer, so equality shows that reading the
  // state did not advance it.
  EXPECT_EQ(state["seq"], seq);
}

TEST_F(ServiceTest, ASetTheSwitcherRefusesIs409WithTheConsolesMessage) {
  // This fault still lets the line come up, which the wait below depends on; the refusal shows
  // when a set is sent. The request itself is well formed, with source 3 inside 1~18, so the 409
  // can't be a complaint about its fields.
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
  // With a silent simulator the state to wait for is "no-reply"; waiting for "up" as the other
  // tests do would fail here before any request was sent.
  ASSERT_TRUE(WaitForLine("no-reply"));
  const HttpReply reply = HttpPost(Port(), "/api/bypass", R"({"on":true})");
  EXPECT_EQ(reply.status, 504) << reply.body;
  EXPECT_EQ(Parse(reply.body)["error"], "no-reply");
  EXPECT_EQ(Parse(reply.body)["message"], "读取数据失败！");
}

// The traffic record read from a point, and its newest rows alone.
TEST_F(ServiceTest, TheTrafficRecordIsReadOnFromAPointOrForItsNewestRows) {
  StartSim();
  StartDaemon();
  ASSERT_TRUE(WaitForLine("up"));
  // Three sets, so that the record has rows of its own for a query that asks for two. A status
  // other than 200 ends the test, since the counts below would then mean little.
  for (int source : {5, 6, 7}) {
    ASSERT_EQ(HttpPost(Port(), "/api/crosspoint", R"({"dest":"aux1","source":)" + std::to_string(source) + "}").status,
              200);
  }
  // Taken after the sets and used as the fixed point for what follows; a row added between here
  // and the queries would shift the ids they expect.
  const std::uint64_t last = TrafficLast();
  // Rows come oldest first and ids are consecutive. With a last id of 40, `last=2` gives 39 and
  // then 40.
  const Json newest = Parse(HttpGet(Port(), "/api/traffic?last=2").body);
  ASSERT_EQ(newest["records"].size(), 2u);
  EXPECT_EQ(newest["records"][1]["id"], last);
  EXPECT_EQ(newest["records"][0]["id"], last - 1);
  EXPECT_EQ(newest["last"], last);
  // `since` leaves out the id it names: with a last id of 40, since=39 gives row 40 alone, so a
  // reader can pass the last id it has seen and get no row twice.
  const Json after = Parse(HttpGet(Port(), "/api/traffic?since=" + std::to_string(last - 1)).body);
  ASSERT_EQ(after["records"].size(), 1u);
  EXPECT_EQ(after["records"][0]["id"], last);
  EXPECT_EQ(HttpGet(Port(), "/api/traffic?last=x").status, 400);
}

// One request that must be refused, and what the refusal must say. A nullptr `field` or `message`
// means that its value is not compared, though the test still asks each answer for a text `error`
// and a text `message`.
struct BadCase {
  const char* name;
  // A function of the port, because the table is built before a daemon runs and the Host and
  // Origin texts need its port. A plain function pointer takes a lambda without captures only, so
  // a row can use nothing but its argument and constants.
  std::string (*request)(int port);
  int status;
  const char* field;  // the field the answer names, or nullptr
  const char* message;  // the message, when it is the console's own
};

std::string Post(int port, const char* target, const std::string& body) {
  return HttpRequestText("POST", target, port, body);
}

// Rows mostly spoil one thing in a request that would otherwise pass, so the status can be laid to
// that thing. The Host and Origin rows send the bypass body the accept table shows being taken.
// The oversized body is 5000 spaces and 11 bytes of valid JSON, 5011 against 4096, so its size is
// what is wrong. 18446744073709551615 is the largest unsigned 64-bit value, which would turn into
// -1 if narrowed to a signed integer; it must still get the range message.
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
       // The address is loopback but the port is another program's. An origin is scheme, host and
       // port together, so a page served from elsewhere on this machine is still foreign.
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
       // A bracketed address holds colons of its own, so the port is what follows the closing
       // bracket, 3000 here.
       return HttpRequestText("POST", "/api/bypass", p, R"({"on":true})", {{"Origin", "http://[::1]:3000"}});
     },
     403, nullptr, nullptr},
    {"origin_https_on_the_same_host_and_port",
     [](int p) {
       // Host and port match the service, leaving the scheme as the one difference.
       return HttpRequestText("POST", "/api/bypass", p, R"({"on":true})",
                              {{"Origin", "https://127.0.0.1:" + std::to_string(p)}});
     },
     403, nullptr, nullptr},
    {"socket_from_another_port",
     [](int p) {
       // Origin and Host both say localhost and differ in the port alone, so comparing names
       // without ports would let this through. The handshake headers are present so that the 403
       // comes from the Origin and not from an incomplete upgrade. Browsers don't apply the
       // same-origin policy to WebSocket connections, so the server has to check the Origin
       // itself.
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
       // Written out by hand because the helper takes its headers as a map, which can't hold one
       // name twice. The proper Host comes first, so a check that looked at the first alone would
       // accept the request.
       return "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) +
              "\r\nHost: evil.example\r\nConnection: close\r\n\r\n";
     },
     400, nullptr, nullptr},
    {"two_host_headers_on_a_page",
     [](int p) {
       // The same pair on the page's path, showing that the rule is not confined to the API
       // routes.
       return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) +
              "\r\nHost: evil.example\r\nConnection: close\r\n\r\n";
     },
     400, nullptr, nullptr},
    {"two_authorization_headers",
     [](int p) {
       // The answer is 400, not 401: the repetition is refused as a malformed request, before
       // either token could count as right or wrong.
       return "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) +
              "\r\nAuthorization: Bearer a\r\nAuthorization: Bearer b\r\nConnection: close\r\n\r\n";
     },
     400, nullptr, nullptr},
    {"two_origin_headers",
     [](int p) {
       // Shared by Host and the first Origin so that those two agree exactly, and the second
       // Origin is what makes the request wrong.
       const std::string self = "127.0.0.1:" + std::to_string(p);
       // Content-Length must stay the exact size of the body, 11 bytes for {"on":true}; change
       // them together, or the request becomes wrong in a second way.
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
  // Both snapshots are taken before the first bad request and compared once after the last. A
  // change they reveal therefore belongs to some row of the table, not to a named one.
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
      // value() gives an empty text when the answer names no field, so a missing field shows up as
      // an ordinary mismatch.
      EXPECT_EQ(answer.value("field", ""), c.field) << reply.body;
    }
    if (c.message != nullptr) {
      EXPECT_EQ(answer["message"], c.message);
    }
  }
  EXPECT_TRUE(daemon_.Running());
  // An unchanged last id means that no refused request led to an exchange on the line. The state
  // comparison after it covers the whole object, `seq` included.
  EXPECT_EQ(TrafficLast(), trafficBefore);
  EXPECT_EQ(State(), before);
}

TEST_F(ServiceTest, AHostNameGivenIsTakenBesideTheLoopbackNames) {
  StartSim();
  // Given in mixed case on purpose, as the cases below ask in lower and upper case. They also show
  // that the port in a Host is not compared (localhost:1 is taken) and that the name must match
  // whole: panel.example.evil begins with it and is refused.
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

// Reads until the server ends the connection, within `quietMs` of quiet
// each time; what came, or nothing when the server kept it open.
std::optional<std::string> ReadUntilClosed(int fd, int quietMs) {
  std::string got;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) return std::nullopt;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // An orderly end and a receive error such as a reset both count as closed, so the text
    // returned may be empty.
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
  // The idle time of 60 s is far beyond the 10 s of quiet allowed below, so a close seen in time
  // can't be the idle timeout at work.
  StartDaemon({"--poll", "0", "--idle-timeout", "60"});
  const std::map<std::string, std::string> chunked = {
      {"Content-Length", ""}, {"Transfer-Encoding", "chunked"}, {"Connection", ""}};
  const std::string head = HttpRequestText("POST", "/api/bypass", Port(), "", chunked);
  // The first start opens a one-byte chunk whose extension goes on; the second sends the final
  // zero-size chunk and then a trailer field that goes on. Neither is followed by a line end.
  for (const char* start : {"1;a=", "0\r\nX-Trailer: "}) {
    SCOPED_TRACE(start);
    const int fd = ConnectTo(Port());
    ASSERT_GE(fd, 0);
    // 48 KiB of filler, well past both the 4 KiB body and the 8 KiB header limits that the
    // bad-request table exercises.
    const std::string request = head + start + std::string(48 * 1024, 'b');
    (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    const std::optional<std::string> answer = ReadUntilClosed(fd, 10000);
    close(fd);
    ASSERT_TRUE(answer.has_value()) << "the service kept reading the line";
    // No text is accepted too: closing a socket with unread input can make TCP send a reset, and
    // the reset can discard the 413 before it is read here.
    if (!answer->empty()) {
      EXPECT_EQ(answer->rfind("HTTP/1.1 413", 0), 0u) << *answer;
    }
  }
  // A fresh connection is still served, so the cut ended the offending connection and not the
  // service.
  EXPECT_EQ(HttpGet(Port(), "/api/state").status, 200);
}

// Where a token is asked, a client refused its access is hung up on, and a
// connection that has not given the token is given the short time to do
// so, not the idle time of one that has: clients without the token cannot
// keep every place taken.
TEST_F(ServiceTest, AClientWithoutTheTokenKeepsNoConnection) {
  const std::string file = dir_.Path() + "/token";
  // The daemon's own program writes the token file in a separate run, which must finish before the
  // daemon is started with that file.
  ASSERT_EQ(RunProcess(M2100D_PATH, {"--new-token", file}).status, 0);
  StartSim();
  // The idle time of 40 s is longer than both waits below, 10 s and 25 s, so a connection closed
  // within them was ended for lack of the token. Raise a wait past 40 s and the test no longer
  // tells the two apart.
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
  // Nothing is sent after the page request, so once the page has arrived this waits up to 25 s of
  // quiet for the hang-up. The text returned holds the whole reply, and its first line is checked
  // below.
  const std::optional<std::string> answer = ReadUntilClosed(fd, 25000);
  close(fd);
  ASSERT_TRUE(answer.has_value()) << "a connection that owes the token was kept for the idle time";
  EXPECT_EQ(answer->rfind("HTTP/1.1 200", 0), 0u);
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
  // The first line of the file is the token, which the client in the script sends as its Bearer
  // value.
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
  // Being root is not always enough, as a container may forbid new namespaces; a trial run of
  // /bin/true finds out, and the test is then skipped instead of failing.
  if (RunProcess("/usr/bin/unshare", {"-n", "-u", "/bin/true"}).status != 0) {
    GTEST_SKIP() << "no network namespace here";
  }
  // The arguments after the script become $0 to $3 in order: the program, the line, the token file
  // and the token. Adding one in between shifts the rest. The fixed port 8100 can't clash with the
  // host's, since the namespace has its own ports. The client retries its connection up to 100
  // times, 0.1 s apart, because the daemon starts in the background, and it leaves out the
  // library's own Host so that the one under test is the sole one.
  const ProcessResult run =
      RunProcess("/usr/bin/unshare", {"-n", "-u", "/bin/sh", "-c", script, M2100D_PATH, Line(), token, secret});
  EXPECT_EQ(run.out,
            "192.0.2.10:8100 200\nstudio-3:8100 200\nSTUDIO-3.local:8100 200\n192.0.2.11:8100 403\n"
            "evil.example:8100 403\n")
      << run.err;
}

}  // namespace
