// m2100d's places for clients and its stop, against the simulator: hostile
// connections from one address never take the switcher away from a client
// at another, panels that only listen are counted apart, a header block
// that trickles in is cut off, and a stop answers every client.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/run_process.h"
#include "tests/support/service_fixture.h"
#include "tests/support/text_client.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A socket from `from` (a loopback address) to 127.0.0.1:`port`, -1 when
// none. Non-blocking when asked, its connect then perhaps still under way.
int ConnectFrom(const char* from, int port, bool nonBlocking = false) {
  const int fd = socket(AF_INET, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  sockaddr_in source{};
  source.sin_family = AF_INET;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

void SendText(int fd, const std::string& text) { (void)send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Reads into `got` until it holds `wanted`: true, or false once the peer
// has closed or `limitMs` have passed.
bool ReadUntil(int fd, const std::string& wanted, std::string& got, int limitMs) {
  const auto start = Clock::now();
  while (got.find(wanted) == std::string::npos) {
    const long left = limitMs - MsSince(start);
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

std::string UpgradeText(int port, const std::string& target) {
  return HttpRequestText("GET", target, port, "",
                         {{"Connection", "Upgrade"},
                          {"Upgrade", "websocket"},
                          {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                          {"Sec-WebSocket-Version", "13"}});
}

// The code of the close frame among the server's frames after the
// handshake's answer in `bytes`, once it is there whole.
std::optional<int> CloseCode(const std::string& bytes) {
  std::size_t at = bytes.find("\r\n\r\n");
  if (at == std::string::npos) return std::nullopt;
  at += 4;
  while (at + 2 <= bytes.size()) {
    const unsigned char opcode = static_cast<unsigned char>(bytes[at]) & 0x0F;
    std::size_t length = static_cast<unsigned char>(bytes[at + 1]) & 0x7F;
    std::size_t head = 2;
    if (length == 126 || length == 127) {
      const std::size_t extra = length == 126 ? 2 : 8;
      if (at + 2 + extra > bytes.size()) return std::nullopt;
      length = 0;
      for (std::size_t i = 0; i < extra; ++i) length = length << 8 | static_cast<unsigned char>(bytes[at + 2 + i]);
      head += extra;
    }
    if (at + head + length > bytes.size()) return std::nullopt;
    if (opcode == 0x8) {
      if (length < 2) return 1005;  // none given
      return static_cast<unsigned char>(bytes[at + head]) << 8 | static_cast<unsigned char>(bytes[at + head + 1]);
    }
    at += head + length;
  }
  return std::nullopt;
}

// Reads until the server's close frame has come: its code, or nothing when
// the connection ended or stayed silent for `limitMs` without one.
std::optional<int> ReadCloseCode(int fd, std::string& got, int limitMs) {
  const auto start = Clock::now();
  for (;;) {
    if (const auto code = CloseCode(got)) return code;
    const long left = limitMs - MsSince(start);
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return CloseCode(got);
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// Raises this process's soft limit on open files to at least `wanted`;
// false when the hard limit is lower.
bool RaiseOpenFiles(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Hostile clients from 127.0.0.1: `count` connections at once, each of one
// kind, made again (at most every 100 ms) whenever the service ends one,
// until the object goes or a minute has passed.
class HostileLoad {
 public:
  HostileLoad(int httpPort, int textPort, int count) : httpPort_(httpPort), textPort_(textPort) {
    conns_.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < conns_.size(); ++i) conns_[i].kind = static_cast<Kind>(i % kKinds);
    thread_ = std::thread([this] { Loop(); });
  }
  ~HostileLoad() {
    stop_ = true;
    thread_.join();
    for (Conn& conn : conns_) {
      if (conn.fd >= 0) close(conn.fd);
    }
  }

  // Waits until the service has ended `ended` connections in all; false
  // after 30 s.
  bool WaitForEnded(long ended) const {
    for (int i = 0; i < 3000; ++i) {
      if (ended_ >= ended) return true;
      poll(nullptr, 0, 10);
    }
    return false;
  }

  long Made() const { return made_; }
  long Ended() const { return ended_; }

 private:
  enum Kind {
    kIdle,         // sends nothing
    kTrickle,      // a header block, a byte every 100 ms, that never ends
    kNoToken,      // a set without the token: 401 and closed
    kPage,         // the page, which needs no token, then nothing
    kTextNoAuth,   // the text port, lines without AUTH: hung up on after three
    kKinds,
  };
  struct Conn {
    Kind kind = kIdle;
    int fd = -1;
    bool connected = false;
  };

  void Open(Conn& conn) {
    conn.fd = ConnectFrom("127.0.0.1", conn.kind == kTextNoAuth ? textPort_ : httpPort_, true);
    conn.connected = false;
    ++made_;
  }

  void Start(Conn& conn) {
    conn.connected = true;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(httpPort_) + "\r\n";
    switch (conn.kind) {
      case kTrickle:
        SendText(conn.fd, "GET /api/state HTTP/1.1\r\n" + host + "X-Slow: ");
        break;
      case kNoToken: {
        const std::string body = R"({"dest":"pgm","source":1})";
        SendText(conn.fd, "POST /api/crosspoint HTTP/1.1\r\n" + host +
                              "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body);
        break;
      }
      case kPage:
        SendText(conn.fd, "GET / HTTP/1.1\r\n" + host + "\r\n");
        break;
      case kTextNoAuth:
        SendText(conn.fd, "GET\r\n");
        break;
      default:
        break;
    }
  }

  void End(Conn& conn) {
    close(conn.fd);
    conn.fd = -1;
    ++ended_;
  }

  void Loop() {
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    for (Conn& conn : conns_) Open(conn);
    auto tick = Clock::now();
    std::vector<pollfd> fds;
    std::vector<Conn*> of;
    while (!stop_ && Clock::now() < deadline) {
      fds.clear();
      of.clear();
      for (Conn& conn : conns_) {
        if (conn.fd < 0) continue;
        fds.push_back(pollfd{conn.fd, static_cast<short>(conn.connected ? POLLIN : POLLOUT), 0});
        of.push_back(&conn);
      }
      poll(fds.data(), fds.size(), 20);
      for (std::size_t i = 0; i < fds.size(); ++i) {
        Conn& conn = *of[i];
        if (fds[i].revents == 0) continue;
        if (!conn.connected) {
          int error = 0;
          socklen_t size = sizeof error;
          getsockopt(conn.fd, SOL_SOCKET, SO_ERROR, &error, &size);
          if (error != 0) {
            End(conn);
          } else {
            Start(conn);
          }
          continue;
        }
        char buffer[65536];
        const ssize_t n = recv(conn.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          End(conn);
        } else if (n > 0 && conn.kind == kTextNoAuth) {
          SendText(conn.fd, "GET\r\n");
        }
      }
      if (MsSince(tick) >= 100) {
        tick = Clock::now();
        for (Conn& conn : conns_) {
          if (conn.fd < 0) {
            Open(conn);
          } else if (conn.connected && conn.kind == kTrickle) {
            SendText(conn.fd, "a");
          }
        }
      }
    }
  }

  int httpPort_, textPort_;
  std::vector<Conn> conns_;
  std::atomic<bool> stop_{false};
  std::atomic<long> made_{0}, ended_{0};
  std::thread thread_;
};

// Subscribers, each from an address of its own as panels on many machines:
// WebSockets from 127.0.1.N and text clients after SUBSCRIBE from 127.0.2.N.
class Subscribers {
 public:
  ~Subscribers() {
    for (const Sub& sub : subs_) close(sub.fd);
  }

  // Opens `count` of each kind; empty, or what went wrong.
  std::string Open(int httpPort, int textPort, const std::string& token, int count) {
    for (int i = 1; i <= count; ++i) {
      for (const bool text : {false, true}) {
        const std::string from = (text ? "127.0.2." : "127.0.1.") + std::to_string(i);
        Sub sub{ConnectFrom(from.c_str(), text ? textPort : httpPort), text, {}};
        if (sub.fd < 0) return "cannot connect from " + from;
        subs_.push_back(sub);
        Sub& added = subs_.back();
        SendText(added.fd, text ? "AUTH " + token + "\r\nSUBSCRIBE\r\n" : UpgradeText(httpPort, "/api/ws?token=" + token));
        if (!ReadUntil(added.fd, text ? "OK seq=" : "\"seq\":", added.got, 10000)) {
          return "subscriber from " + from + " not served: " + added.got;
        }
      }
    }
    return {};
  }

  // How many have been sent Aux2 at `source` by now, waiting up to 10 s for
  // all of them.
  int SawAux2(int source) {
    int saw = 0;
    for (Sub& sub : subs_) {
      const std::string words = sub.text ? "aux2=" + std::to_string(source) + " " : "\"aux2\":" + std::to_string(source);
      if (ReadUntil(sub.fd, words, sub.got, 10000)) ++saw;
    }
    return saw;
  }

 private:
  struct Sub {
    int fd;
    bool text;
    std::string got;
  };
  std::vector<Sub> subs_;
};

// The goal: with 1,000 hostile connections from 127.0.0.1 (silent, a header
// trickling in, without the token, made again as soon as they are ended)
// and 100 subscribers, a client from 127.0.0.2 has its set answered within
// 1 s, with the service's limits as they are by default.
TEST_F(ServiceTest, HostileConnectionsFromOneAddressLeaveASetFromAnotherAnsweredWithinASecond) {
  constexpr int kHostile = 1000, kSubscribersOfEachKind = 50;
  ASSERT_TRUE(RaiseOpenFiles(kHostile + 2 * kSubscribersOfEachKind + 200)) << "the hard limit on open files is too low";
  const std::string file = dir_.Path() + "/token";
  ASSERT_EQ(RunProcess(M2100D_PATH, {"--new-token", file}).status, 0);
  const std::string token = FirstLine(file);
  StartSim();
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "0", "--token-file", file}, true))
      << daemon_.Error();
  const std::map<std::string, std::string> authorized = {{"Authorization", "Bearer " + token}};
  const auto lineUp = [&] {
    const Json state = Parse(HttpExchange(Port(), HttpRequestText("GET", "/api/state", Port(), "", authorized)).body);
    return state.is_object() && state["line"]["state"] == "up";
  };
  for (int i = 0; i < 300 && !lineUp(); ++i) poll(nullptr, 0, 100);
  ASSERT_TRUE(lineUp());

  Subscribers subscribers;
  const std::string opened = subscribers.Open(Port(), daemon_.TextPort(), token, kSubscribersOfEachKind);
  ASSERT_EQ(opened, "");
  HostileLoad hostile(Port(), daemon_.TextPort(), kHostile);

  for (int source = 13; source <= 17; ++source) {
    SCOPED_TRACE(source);
    // Each set after as many more hostile connections have been ended (and
    // are being made again) as there are at once.
    ASSERT_TRUE(hostile.WaitForEnded(hostile.Ended() + kHostile))
        << hostile.Made() << " made, " << hostile.Ended() << " ended";
    const std::string body = R"({"dest":"aux2","source":)" + std::to_string(source) + "}";
    const auto start = Clock::now();
    const HttpReply reply =
        HttpExchange(Port(), HttpRequestText("POST", "/api/crosspoint", Port(), body, authorized), "127.0.0.2");
    const long ms = MsSince(start);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_LT(ms, 1000) << "answered after " << ms << " ms";
    std::printf("set answered in %ld ms; hostile connections made %ld, ended %ld\n", ms, hostile.Made(),
                hostile.Ended());
  }
  EXPECT_EQ(subscribers.SawAux2(17), 2 * kSubscribersOfEachKind);
  EXPECT_TRUE(daemon_.Running());
}

// Connections from one address have a bound, whatever their kind; another
// address is served meanwhile.
TEST_F(ServiceTest, OneAddressHoldsNoMoreThanItsBound) {
  StartSim();
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "0", "--max-clients-per-address", "2"}, true))
      << daemon_.Error();
  ASSERT_TRUE(WaitForLine("up"));
  TextClient first(daemon_.TextPort());
  ASSERT_EQ(first.Ask("GET").rfind("OK seq=", 0), 0u);
  TextClient second(daemon_.TextPort());
  ASSERT_EQ(second.Ask("SUBSCRIBE").rfind("OK seq=", 0), 0u);
  EXPECT_EQ(TextClient(daemon_.TextPort()).ReadLine(), "ER busy: too many clients from 127.0.0.1 (2)");
  const HttpReply refused = HttpGet(Port(), "/api/state");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(Parse(refused.body)["message"], "too many clients from 127.0.0.1 (2)");
  EXPECT_EQ(HttpExchange(Port(), HttpRequestText("GET", "/api/state", Port()), "127.0.0.2").status, 200);
}

// Panels that only listen are counted apart from the clients that act: with
// every request place but one taken by WebSockets and text subscribers
// (far more than --max-clients), a set is still answered; beyond
// --max-subscribers a listener is refused, and told why.
TEST_F(ServiceTest, SubscribersAreCountedApartFromTheClientsThatAct) {
  StartSim();
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "0", "--max-clients", "2", "--max-subscribers",
                             "6", "--max-clients-per-address", "64"},
                            true))
      << daemon_.Error();
  ASSERT_TRUE(WaitForLine("up"));
  std::vector<int> sockets;
  for (int i = 0; i < 3; ++i) {
    const int fd = ConnectFrom("127.0.0.1", Port());
    ASSERT_GE(fd, 0);
    sockets.push_back(fd);
    std::string got;
    SendText(fd, UpgradeText(Port(), "/api/ws"));
    ASSERT_TRUE(ReadUntil(fd, "\"seq\":", got, 10000)) << got;
  }
  std::vector<std::unique_ptr<TextClient>> texts;
  for (int i = 0; i < 3; ++i) {
    texts.push_back(std::make_unique<TextClient>(daemon_.TextPort()));
    ASSERT_EQ(texts.back()->Ask("SUBSCRIBE").rfind("OK seq=", 0), 0u);
  }
  const HttpReply set = HttpPost(Port(), "/api/crosspoint", R"({"dest":"aux1","source":9})");
  EXPECT_EQ(set.status, 200) << set.body;

  const HttpReply socket = HttpExchange(Port(), UpgradeText(Port(), "/api/ws"));
  EXPECT_EQ(socket.status, 503);
  EXPECT_EQ(Parse(socket.body)["message"], "too many subscribers (6)");
  TextClient late(daemon_.TextPort());
  EXPECT_EQ(late.Ask("SUBSCRIBE"), "ER busy: too many subscribers (6)");
  EXPECT_EQ(late.Ask("GET").rfind("OK seq=", 0), 0u) << "it stays a client that acts";
  for (const int fd : sockets) close(fd);
}

// A header block that trickles in, a byte at a time, is cut off at the
// header time of the connection's accept: the bytes do not keep it open.
TEST_F(ServiceTest, AHeaderBlockThatTricklesInIsCutOffAtTheHeaderTime) {
  StartSim();
  StartDaemon({"--poll", "0", "--header-timeout", "1"});
  const int fd = ConnectFrom("127.0.0.1", Port());
  ASSERT_GE(fd, 0);
  SendText(fd, "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  // A byte every 100 ms for 10 s at most, until the service hangs up.
  bool cut = false;
  for (int i = 0; i < 100 && !cut; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[256];
      cut = recv(fd, buffer, sizeof buffer, 0) <= 0;
    }
    if (!cut) SendText(fd, "a");
  }
  close(fd);
  EXPECT_TRUE(cut) << "the trickle kept the connection for 10 s";
  EXPECT_EQ(HttpGet(Port(), "/api/state").status, 200);
}

// A stop while a set is on the line (a switcher that takes 1 s to answer):
// the set's client has its answer, a command waiting behind it is answered
// "stopping", a WebSocket is closed with 1001 (going away), a text client
// is told in a line, and a WebSocket that never reads holds the stop for
// 2 s at most. The service ends with 0.
TEST_F(ServiceTest, AStopAnswersTheCommandOnTheLineAndTellsEveryClient) {
  const std::string frameLog = dir_.Path() + "/frames";
  StartSim({"--fault", "delay=1000", "--frame-log", frameLog});
  ASSERT_TRUE(daemon_.Start({"--port", Line(), "--no-log", "--poll", "0"}, true)) << daemon_.Error();
  ASSERT_TRUE(WaitForLine("up"));
  const int socket = ConnectFrom("127.0.0.1", Port());
  ASSERT_GE(socket, 0);
  std::string frames;
  SendText(socket, UpgradeText(Port(), "/api/ws"));
  ASSERT_TRUE(ReadUntil(socket, "\"seq\":", frames, 10000)) << frames;
  const int stalled = ConnectFrom("127.0.0.1", Port());
  ASSERT_GE(stalled, 0);
  std::string stalledGot;
  SendText(stalled, UpgradeText(Port(), "/api/ws"));
  ASSERT_TRUE(ReadUntil(stalled, "\"seq\":", stalledGot, 10000)) << stalledGot;
  TextClient text(daemon_.TextPort());
  ASSERT_EQ(text.Ask("GET").rfind("OK seq=", 0), 0u);

  // The reads made as the line opened are done: the next request on the
  // line is the set's.
  const auto startReadsDone = [&] {
    const FrameLogSummary log = ReadFrameLog(frameLog);
    return log.requests >= 4 && log.faults.empty();
  };
  for (int i = 0; i < 1000 && !startReadsDone(); ++i) poll(nullptr, 0, 10);
  ASSERT_TRUE(startReadsDone());
  const int before = ReadFrameLog(frameLog).requests;
  HttpReply onLine;
  std::thread first([&] { onLine = HttpPost(Port(), "/api/crosspoint", R"({"dest":"pgm","source":5})"); });
  for (int i = 0; i < 1000 && ReadFrameLog(frameLog).requests == before; ++i) poll(nullptr, 0, 10);
  ASSERT_GT(ReadFrameLog(frameLog).requests, before) << "the set never reached the line";
  const int second = ConnectFrom("127.0.0.1", Port());
  ASSERT_GE(second, 0);
  SendText(second, HttpRequestText("POST", "/api/crosspoint", Port(), R"({"dest":"pst","source":6})"));
  // The service has read the second set once a request sent after it is
  // answered: it waits for the line.
  ASSERT_EQ(HttpGet(Port(), "/api/state").status, 200);
  // A WebSocket that does not read its close holds the stop for the
  // farewells' 2 s at most, not for its handshake's time-out (30 s).
  const std::optional<int> status = daemon_.Signal(SIGTERM, 10000);
  first.join();
  const HttpReply waiting = ReadHttpReply(second);
  close(second);
  ASSERT_TRUE(status.has_value()) << "still running 10 s after the stop";
  EXPECT_EQ(*status, 0);

  EXPECT_EQ(onLine.status, 200) << onLine.body;
  EXPECT_EQ(Parse(onLine.body)["message"], "Set Succeed.") << onLine.body;
  EXPECT_EQ(waiting.status, 503) << waiting.body;
  EXPECT_EQ(Parse(waiting.body)["error"], "stopping") << waiting.body;
  EXPECT_EQ(ReadCloseCode(socket, frames, 10000), std::optional<int>(1001));
  EXPECT_EQ(text.ReadLine(), "ER stopping: the service is stopping");
  EXPECT_EQ(text.ReadLine(), "<closed>");
  EXPECT_EQ(ReadFrameLog(frameLog).crosspointSets, 1) << "the waiting set was sent after all";
  close(socket);
  close(stalled);
}

}  // namespace
