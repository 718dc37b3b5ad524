// The line's life under m2100d: lost and reopened with a back-off, the idle
// poll, a refused set kept out of the state, and every command answered in
// its time, at once while the line is down.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/service_fixture.h"

namespace {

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

  int getAll = 0, getPgm = 0, set = 0;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      getAll += line.rfind("[Oper]  Get All Crosspoint Info--", 0) == 0;
      getPgm += line.rfind("[Oper]  Get Pgm Channel Id--", 0) == 0;
      set += line.rfind("[Oper]  Set Pgm Channel Id(7)--", 0) == 0;
    }
  }
  EXPECT_EQ(set, 1);
  EXPECT_EQ(getAll, 1);  // at start
  EXPECT_EQ(getPgm, 1);  // the set's read-back: PGM alone
}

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
