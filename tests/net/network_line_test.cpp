// Network lines: names, Telnet framing, and the network backend against a
// small in-process server on loopback (escaping, refused settings, a name
// that does not resolve).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "ports/default_platform.h"
#include "cli/port_run.h"
#include "serial/comm.h"
#include "net/network_address.h"
#include "net/network_serial_platform.h"
#include "ports/routing_serial_platform.h"
#include "serial/serial_platform_posix.h"
#include "net/telnet_codec.h"
#include "tests/support/hex.h"

namespace {

using namespace telnet;

struct NameCase {
  const char* name;
  const char* text;
  bool valid;
  const char* host;
  const char* port;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NetworkNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(NetworkNameTest, Parses) {
  const auto& c = GetParam();
  const auto address = ParseNetworkName(c.text);
  ASSERT_EQ(address.has_value(), c.valid);
  if (!c.valid) return;
  EXPECT_EQ(address->host, c.host);
  EXPECT_EQ(address->port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NetworkNameTest,
    testing::Values(NameCase{"RawIpv4", "tcp://127.0.0.1:4001", true, "127.0.0.1", "4001"},
                    NameCase{"Rfc2217Name", "rfc2217://rack-7:4001", true, "rack-7", "4001"},
                    NameCase{"BracketedIpv6", "rfc2217://[::1]:2217", true, "::1", "2217"},
                    NameCase{"Ipv6WithoutBrackets", "tcp://::1:4001", false, "", ""},
                    NameCase{"NoPort", "tcp://rack-7", false, "", ""},
                    NameCase{"PortZero", "tcp://rack-7:0", false, "", ""},
                    NameCase{"PortTooHigh", "tcp://rack-7:65536", false, "", ""},
                    NameCase{"PortNotANumber", "tcp://rack-7:telnet", false, "", ""},
                    NameCase{"NoHost", "tcp://:4001", false, "", ""},
                    NameCase{"Path", "tcp://rack-7:4001/x", false, "", ""},
                    NameCase{"OtherScheme", "udp://rack-7:4001", false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Telnet, DataBytes0xFFAreDoubled) {
  const Bytes data = Hex("02 84 03 82 52 A6 FF");
  EXPECT_EQ(Escape(data.data(), data.size()), Hex("02 84 03 82 52 A6 FF FF"));
  EXPECT_EQ(ComPortCommand(CPC_SET_BAUDRATE, Hex("00 00 96 00")), Hex("FF FA 2C 01 00 00 96 00 FF F0"));
  EXPECT_EQ(ComPortCommand(CPC_SET_DATASIZE, Hex("FF")), Hex("FF FA 2C 02 FF FF FF F0"));
}

TEST(Telnet, DecoderSeparatesDataFromCommandsAcrossAnySplit) {
  // Data with an escaped 0xFF, a negotiation, an answer with an escaped 0xFF
  // in its value, a line-state notification, more data.
  const Bytes stream = Hex("02 FF FF FF FD 18 FF FA 2C 66 00 00 FF FF FF F0 FF FA 2C 6A 60 FF F0 A6");
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    Decoder decoder;
    std::deque<std::uint8_t> data;
    std::vector<Command> commands;
    decoder.Feed(stream.data(), split, data, commands);
    decoder.Feed(stream.data() + split, stream.size() - split, data, commands);
    EXPECT_EQ(Bytes(data.begin(), data.end()), Hex("02 FF A6")) << split;
    ASSERT_EQ(commands.size(), 3u) << split;
    EXPECT_EQ(commands[0].verb, DO);
    EXPECT_EQ(commands[0].option, 0x18);
    EXPECT_EQ(commands[1].verb, SB);
    EXPECT_EQ(commands[1].payload, Hex("66 00 00 FF"));
    EXPECT_EQ(commands[2].payload, Hex("6A 60"));
  }
}

// A server that never ends a subnegotiation sends a megabyte into it: the
// decoder keeps its first bytes only, and the data after its end still
// comes through.
TEST(Telnet, AnUnendedSubnegotiationIsCappedAndTheDataAfterItsEndComes) {
  Decoder decoder;
  std::deque<std::uint8_t> data;
  std::vector<Command> commands;
  const Bytes start = Hex("FF FA 2C 66");
  decoder.Feed(start.data(), start.size(), data, commands);
  const Bytes flood(1 << 20, 0x55);
  decoder.Feed(flood.data(), flood.size(), data, commands);
  const Bytes end = Hex("FF F0 02 85");
  decoder.Feed(end.data(), end.size(), data, commands);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].option, 0x2C);
  EXPECT_EQ(commands[0].payload.size(), kMaxSubnegotiation - 1);  // the option is the first byte kept
  EXPECT_EQ(Bytes(data.begin(), data.end()), Hex("02 85"));
}

// A one-connection server on a loopback port.
class LoopbackServer {
 public:
  LoopbackServer() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 1);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackServer() {
    if (client_ >= 0) close(client_);
    close(listen_);
  }
  int Port() const { return port_; }
  int Accept() { return client_ = accept(listen_, nullptr, nullptr); }
  void Send(const Bytes& bytes) {
    ASSERT_EQ(send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Reads until `count` bytes came, or a generous bound passed.
  Bytes Receive(std::size_t count) {
    Bytes got;
    while (got.size() < count) {
      pollfd p{client_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      std::uint8_t buffer[256];
      const ssize_t n = read(client_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

 private:
  int listen_ = -1;
  int client_ = -1;
  int port_ = 0;
};

// Resolves every name to the loopback server: no name server is asked.
NetworkSerialPlatform::Resolver ToLoopback(int port) {
  return [port](const std::string&, const std::string&, std::vector<SocketAddress>& endpoints) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&a);
    endpoints.push_back(SocketAddress{std::vector<std::uint8_t>(bytes, bytes + sizeof a)});
    return 0;
  };
}

const Bytes kHello = Hex("FF FB 2C FF FB 00 FF FD 00");  // WILL COM-PORT, WILL BINARY, DO BINARY

// A remote COM port on the loopback server, in a thread of its own: it
// answers each setting with what was asked (the baud rate with `baud` when
// given) and keeps the line data and the Telnet bytes it received.
class RemotePort {
 public:
  explicit RemotePort(LoopbackServer& server, std::uint32_t baud = 0)
      : thread_([this, &server, baud] { Serve(server, baud); }) {}
  ~RemotePort() { thread_.join(); }
  // Waits until `count` data bytes came (or the client went), then returns them.
  Bytes Data(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return data_.size() >= count || done_; });
    return Bytes(data_.begin(), data_.end());
  }

 private:
  void Serve(LoopbackServer& server, std::uint32_t baud) {
    const int fd = server.Accept();
    Decoder decoder;
    std::uint8_t buffer[256];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) {
      std::deque<std::uint8_t> data;
      std::vector<Command> commands;
      decoder.Feed(buffer, static_cast<std::size_t>(n), data, commands);
      for (const Command& c : commands) {
        if (c.verb != SB || c.option != OPT_COM_PORT || c.payload.empty()) continue;
        Bytes value(c.payload.begin() + 1, c.payload.end());
        if (c.payload[0] == CPC_SET_BAUDRATE && baud != 0) {
          value = {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                   static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
        }
        const Bytes answer = ComPortCommand(static_cast<std::uint8_t>(c.payload[0] + SERVER_OFFSET), value);
        // The client may be gone already: no SIGPIPE for this process.
        (void)!send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      const std::lock_guard<std::mutex> lock(mutex_);
      data_.insert(data_.end(), data.begin(), data.end());
      changed_.notify_all();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Bytes data_;
  bool done_ = false;
  std::thread thread_;
};

TEST(NetworkLine, Rfc2217EscapesOutgoing0xFF) {
  LoopbackServer server;
  NetworkSerialPlatform network(ToLoopback(server.Port()));
  RemotePort remote(server);
  {
    TAVO_WindowsComm port(network);
    ASSERT_TRUE(port.Open("rfc2217://switcher-rack:4001"));
    ASSERT_TRUE(ApplyLineSettings(port));
    const Bytes frame = Hex("02 FF 03 FF");
    std::uint32_t written = 0;
    ASSERT_TRUE(port.Write(frame.data(), 4, written));
    EXPECT_EQ(written, 4u);
    // Unescaped by the remote side, the line gets the bytes as written.
    EXPECT_EQ(remote.Data(4), frame);
  }
}

TEST(NetworkLine, RawTcpSendsBytesAsTheyAre) {
  LoopbackServer server;
  NetworkSerialPlatform network(ToLoopback(server.Port()));
  TAVO_WindowsComm port(network);
  ASSERT_TRUE(port.Open("tcp://switcher-rack:4001"));
  ASSERT_GE(server.Accept(), 0);
  ASSERT_TRUE(ApplyLineSettings(port));  // the server's settings: nothing asked
  const Bytes frame = Hex("02 FF 03");
  std::uint32_t written = 0;
  ASSERT_TRUE(port.Write(frame.data(), 3, written));
  EXPECT_EQ(server.Receive(3), frame);
  server.Send(Hex("04 FF"));
  std::uint8_t reply[2] = {};
  ASSERT_TRUE(port.Read(reply, 2));
  EXPECT_EQ(Bytes(reply, reply + 2), Hex("04 FF"));
}

TEST(NetworkLine, SettingsTheServerAnswersDifferentlyAreRefused) {
  LoopbackServer server;
  NetworkSerialPlatform network(ToLoopback(server.Port()));
  RemotePort remote(server, 9600);  // the remote port stays at 9600 whatever is asked
  {
    TAVO_WindowsComm port(network);
    ASSERT_TRUE(port.Open("rfc2217://switcher-rack:4001"));
    EXPECT_FALSE(ApplyLineSettings(port));
    EXPECT_EQ(port.m_dwLastError, static_cast<std::uint32_t>(EINVAL));
    EXPECT_TRUE(port.IsOpen());
  }
}

TEST(NetworkLine, ASilentServerFailsTheSettingsWithinTheirLimit) {
  LoopbackServer server;
  NetworkSerialPlatform network(ToLoopback(server.Port()));
  TAVO_WindowsComm port(network);
  ASSERT_TRUE(port.Open("rfc2217://switcher-rack:4001"));
  ASSERT_GE(server.Accept(), 0);
  EXPECT_FALSE(ApplyLineSettings(port));
  EXPECT_EQ(port.m_dwLastError, static_cast<std::uint32_t>(ETIMEDOUT));
}

TEST(NetworkLine, ANameThatDoesNotResolveFailsTheOpenAndSaysSo) {
  NetworkSerialPlatform network([](const std::string&, const std::string&, std::vector<SocketAddress>&) {
    return -EAI_NONAME;  // the resolver's codes, made positive
  });
  PosixSerialPlatform local;
  RoutingSerialPlatform platform(local, network);
  PortRunOptions options;
  options.port = "rfc2217://no-such-rack:4001";
  options.noLog = true;
  options.operations = {"get-all"};
  std::ostringstream out, err;
  EXPECT_EQ(RunPortOperations(options, platform, out, err), 1);
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "打开串口失败!");
  EXPECT_EQ(err.str(), std::string("m2100ctl: cannot open rfc2217://no-such-rack:4001: cannot find the host (") +
                           gai_strerror(EAI_NONAME) + ")\n");
}

// The resolver failed for a reason of the system's (EAI_SYSTEM): that
// reason is told, not the resolver's "system error".
TEST(NetworkLine, AResolverThatFailedInTheSystemGivesTheSystemsReason) {
  NetworkSerialPlatform network([](const std::string&, const std::string&, std::vector<SocketAddress>&) {
    return -EMFILE;
  });
  TAVO_WindowsComm port(network);
  EXPECT_FALSE(port.Open("tcp://rack-7:4001"));
  EXPECT_EQ(port.m_dwLastError, static_cast<std::uint32_t>(EMFILE));
  EXPECT_EQ(network.ErrorText(port.m_dwLastError), std::strerror(EMFILE));
}

TEST(NetworkLine, ARefusedConnectionSaysSo) {
  int port = 0;
  {
    LoopbackServer closed;  // a port that was just free
    port = closed.Port();
  }
  PortRunOptions options;
  options.port = "tcp://127.0.0.1:" + std::to_string(port);
  options.noLog = true;
  options.operations = {"get-all"};
  std::ostringstream out, err;
  EXPECT_EQ(RunPortOperations(options, DefaultSerialPlatform(), out, err), 1);
  EXPECT_NE(err.str().find(": connection refused (Connection refused)"), std::string::npos) << err.str();
}

}  // namespace
