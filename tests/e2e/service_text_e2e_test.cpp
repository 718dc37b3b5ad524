// m2100d's text port for control systems: every command, the line ends it
// takes, an HTTP request and an overlong line hung up on, and silent
// clients that give their places up.
#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/service_fixture.h"
#include "tests/support/text_client.h"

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

}  // namespace
