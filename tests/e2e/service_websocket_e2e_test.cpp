// m2100d's WebSocket: a client seeing the state, its answer and a change
// made over HTTP; many watchers seeing every change in order; a client that
// does not read dropped, one that floods left behind, and the close codes.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/service_fixture.h"

namespace {

constexpr const char* kDestinationWords[] = {"pgm", "pst", "aux1", "aux2"};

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

  // Each client sets a destination to its own sequence of sources; others
  // set the same destination meanwhile. A run of sets waiting together is
  // read back once, after its last: each answer's state holds a source read
  // back, the run's last set of that destination.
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
        const Json shown = answer["state"]["crosspoints"][dest];
        if (reply.status != 200 || !shown.is_number_integer() || shown < 1 || shown > 16) ++wrong;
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
  // next, and every set sent once; the state shows the last set of each
  // destination.
  const FrameLogSummary frames = ReadFrameLog(frameLog);
  const Json crosspoints = State()["crosspoints"];
  EXPECT_EQ(crosspoints["pgm"], frames.lastSource[1]);
  EXPECT_EQ(crosspoints["pst"], frames.lastSource[2]);
  EXPECT_EQ(crosspoints["aux1"], frames.lastSource[3]);
  EXPECT_EQ(crosspoints["aux2"], 17);
  EXPECT_EQ(frames.crosspointSets, kHttpClients * kCommands + 1);
  EXPECT_GE(frames.requests, frames.crosspointSets);
  for (const std::string& fault : frames.faults) ADD_FAILURE() << fault;
  EXPECT_TRUE(frames.faults.empty());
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

}  // namespace
