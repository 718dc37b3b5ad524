// The simulator as a raw TCP server (--listen), seen from a client's socket:
// answers still due when the client shuts down its sending, and a client
// that went quiet, as one whose host vanished does, giving the line up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/hex.h"
#include "tests/support/sim_process.h"

namespace {

const Bytes kGetBypass = Hex("02 83 02 81 51 A9");
const Bytes kBypassOff = Hex("02 85 03 83 51 00 00 A4");
const Bytes kSetPgm5 = Hex("02 87 01 85 06 00 01 05 00 E7");
const Bytes kAck = Hex("04");

// A client's socket, connected to the simulator's "tcp://127.0.0.1:PORT".
class Client {
 public:
  explicit Client(const std::string& name) {
    const std::string prefix = "tcp://127.0.0.1:";
    if (name.rfind(prefix, 0) != 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(name.substr(prefix.size()))));
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool Send(const Bytes& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool ShutDownSending() { return shutdown(fd_, SHUT_WR) == 0; }

  // Reads until `count` bytes came, the server closed, or a generous bound
  // passed with nothing coming; `closed` says whether the server closed.
  Bytes Receive(std::size_t count, bool* closed = nullptr) {
    Bytes got;
    if (closed != nullptr) *closed = false;
    while (got.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      std::uint8_t buffer[256];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        if (closed != nullptr) *closed = true;
        break;
      }
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

 private:
  int fd_ = -1;
};

// A client that sends its requests and shuts down its sending at once gets
// every answer, paced as on the line, and then the end of the connection.
TEST(ListeningSimulator, AClientThatShutsDownItsSendingGetsTheAnswersStillDue) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--listen", "127.0.0.1:0"})) << sim.Error();  // 38400 baud pacing
  struct Case {
    const char* name;
    Bytes requests;
    Bytes answers;
  };
  Bytes both = kSetPgm5;
  both.insert(both.end(), kGetBypass.begin(), kGetBypass.end());
  Bytes answers = kAck;
  answers.insert(answers.end(), kBypassOff.begin(), kBypassOff.end());
  for (const Case& c : {Case{"Bypass Get", kGetBypass, kBypassOff}, Case{"a set, then Bypass Get", both, answers}}) {
    Client client(sim.Device());
    ASSERT_TRUE(client.Connected()) << sim.Device();
    ASSERT_TRUE(client.Send(c.requests));
    ASSERT_TRUE(client.ShutDownSending());
    bool closed = false;
    EXPECT_EQ(client.Receive(c.answers.size() + 1, &closed), c.answers) << c.name;
    EXPECT_TRUE(closed) << c.name << ": the simulator kept the connection after the answers";
  }
}

struct TakeOverCase {
  const char* name;
  const char* takeOverAfterMs;
  bool newcomerServed;
};

class TakingOver : public ::testing::TestWithParam<TakeOverCase> {};

// A client exchanges, then goes quiet for good, as one whose host vanished
// does: a new client takes the line once the first has been quiet for the
// time given, and is turned away before that.
TEST_P(TakingOver, ANewClientTakesTheLineOnlyFromAQuietOne) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0", "--listen", "127.0.0.1:0", "--take-over-after", GetParam().takeOverAfterMs}))
      << sim.Error();
  Client first(sim.Device());
  ASSERT_TRUE(first.Send(kGetBypass));
  ASSERT_EQ(first.Receive(kBypassOff.size()), kBypassOff);  // the simulator serves it

  Client newcomer(sim.Device());
  ASSERT_TRUE(newcomer.Send(kGetBypass));
  bool newcomerClosed = false;
  const Bytes got = newcomer.Receive(kBypassOff.size(), &newcomerClosed);
  if (GetParam().newcomerServed) {
    EXPECT_EQ(got, kBypassOff);
    bool firstClosed = false;
    EXPECT_EQ(first.Receive(1, &firstClosed), Bytes{});
    EXPECT_TRUE(firstClosed) << "the quiet client still holds a connection";
  } else {
    EXPECT_EQ(got, Bytes{});
    EXPECT_TRUE(newcomerClosed) << "the newcomer was neither served nor turned away";
    ASSERT_TRUE(first.Send(kGetBypass));
    EXPECT_EQ(first.Receive(kBypassOff.size()), kBypassOff) << "the first client lost the line";
  }
}

INSTANTIATE_TEST_SUITE_P(ListeningSimulator, TakingOver,
                         ::testing::Values(TakeOverCase{"QuietForTheTimeGivesWay", "0", true},
                                           TakeOverCase{"QuietForLessKeepsTheLine", "3600000", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
