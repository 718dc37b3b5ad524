// The console through a real serial device server: Debian's ser2net on
// loopback, serving the simulator's pseudo-terminal, over raw TCP and over
// Telnet with RFC 2217.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ports/default_platform.h"
#include "protocol/requests.h"
#include "serial/comm.h"
#include "tests/support/run_process.h"
#include "tests/support/text_lines.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/sim_process.h"

namespace {

using Strings = std::vector<std::string>;


// Every operation, in the order of the window's buttons.
const Strings kEveryOperation = {"get-all",      "get-pgm",        "set-pgm",       "get-pst",       "set-pst",
                                 "get-aux1",     "set-aux1",       "new-get-aux1",  "get-aux2",      "set-aux2",
                                 "new-get-aux2", "take",           "take-all",      "tx-start",      "get-bypass",
                                 "set-bypass",   "get-dest-locks", "set-pgm-lock",  "set-pst-lock",  "set-aux1-lock",
                                 "set-aux2-lock", "set-all-locks", "cancel-all-locks", "get-aux-attach"};

class Ser2NetTest : public testing::Test {
 protected:
  void Start(std::vector<std::string> simArgs = {}) {
    simArgs.insert(simArgs.begin(), {"--baud", "0"});
    ASSERT_TRUE(sim.Start(simArgs)) << sim.Error();
    ASSERT_TRUE(server.Start(sim.Device())) << "ser2net did not start";
  }

  ProcessResult Ctl(const std::string& port, const Strings& operations) {
    Strings args = {"--no-log", "--port", port, "--pgm", "7", "--pst", "8", "--aux1", "9", "--aux2", "10"};
    args.insert(args.end(), operations.begin(), operations.end());
    return RunProcess(M2100_CTL_PATH, args);
  }

  SimProcess sim;
  Ser2Net server;
};

TEST_F(Ser2NetTest, EveryOperationOverRawTcpAndOverRfc2217) {
  for (const bool rfc2217 : {false, true}) {
    // A server of its own for each line type (see below).
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--baud", "0"})) << sim.Error();
    Ser2Net server;
    ASSERT_TRUE(server.Start(sim.Device()));
    const std::string port = rfc2217 ? server.Rfc2217Name() : server.RawName();
    const ProcessResult r = Ctl(port, kEveryOperation);
    EXPECT_EQ(r.status, 0) << port << "\n" << r.out << r.err;
    const Strings lines = Lines(r.out);
    ASSERT_EQ(lines.size(), kEveryOperation.size() + 3) << r.out;
    EXPECT_EQ(lines.front(), "打开串口成功！");
    EXPECT_EQ(lines[lines.size() - 2], "COM already Closed!");
  }
}

TEST_F(Ser2NetTest, Rfc2217SetsTheRemoteLineTo38400ThoughTheServerSays9600) {
  Start();
  TAVO_WindowsComm port{DefaultSerialPlatform()};
  ASSERT_TRUE(port.Open(server.Rfc2217Name()));
  const int line = open(sim.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(line, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(line, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  ASSERT_TRUE(ApplyLineSettings(port));
  ASSERT_EQ(tcgetattr(line, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  close(line);
}

// Each exchange purges first. Over RFC 2217 a purge asked of the server is
// carried out whenever the server gets to it, which may be after the
// request or its answer; the console's purge is therefore its own, and
// exchange after exchange loses nothing.
TEST_F(Ser2NetTest, ManyExchangesInARowLoseNothingToAPurge) {
  SimProcess paced;
  ASSERT_TRUE(paced.Start({"--baud", "38400"})) << paced.Error();
  Ser2Net s2n;
  ASSERT_TRUE(s2n.Start(paced.Device()));
  const Request request = REQ_SET_CROSSPOINT(DEST_INDEX_PGM, 5);
  int lost = 0;
  // The first exchanges after an open are the likeliest to meet a late purge.
  for (int connection = 0; connection < 10 && lost == 0; ++connection) {
    TAVO_WindowsComm port{DefaultSerialPlatform()};
    ASSERT_TRUE(port.Open(s2n.Rfc2217Name()));
    ASSERT_TRUE(ApplyLineSettings(port));
    for (int i = 0; i < 20 && lost == 0; ++i) {
      std::uint32_t written = 0;
      std::uint8_t answer = 0;
      ASSERT_TRUE(port.Purge());
      ASSERT_TRUE(port.Write(request.frame.data(), static_cast<std::uint32_t>(request.frame.size()), written));
      if (!port.Read(&answer, 1) || answer != ACK_BYTE) ++lost;
    }
  }
  EXPECT_EQ(lost, 0);
}

// A lock report whose state byte is 0xFF, and one whose checksum is.
TEST_F(Ser2NetTest, RepliesHolding0xFFArriveIntact) {
  struct Case {
    const char* report;
    const char* state;
  };
  for (const Case& c : {Case{"02 84 03 82 52 FF A6", "pgm-lock=Yes pst-lock=Yes aux1-lock=Yes aux2-lock=Yes"},
                        Case{"02 84 03 82 52 A6 FF", "pgm-lock=No pst-lock=Yes aux1-lock=No aux2-lock=Yes"}}) {
    // One server per line type: ser2net serving one device on two ports can
    // lose the first bytes of a client that comes right after a client of the
    // other port.
    for (const bool rfc2217 : {false, true}) {
      SimProcess scripted;
      ASSERT_TRUE(scripted.Start({"--baud", "0", "--script", std::string("02 83 02 81 52 A8=") + c.report})) << scripted.Error();
      Ser2Net s2n;
      ASSERT_TRUE(s2n.Start(scripted.Device()));
      const std::string port = rfc2217 ? s2n.Rfc2217Name() : s2n.RawName();
      const ProcessResult r = RunProcess(M2100_CTL_PATH, {"--no-log", "--port", port, "get-dest-locks"});
      EXPECT_EQ(r.status, 0) << port << " " << c.report << "\n" << r.out;
      EXPECT_NE(r.out.find(c.state), std::string::npos) << port << " " << c.report << "\n" << r.out;
    }
  }
}

TEST_F(Ser2NetTest, ServerKilledMidRunFailsTheRestAtOnce) {
  Start({"--fault", "delay=3000"});
  // The trace with the messages, so that the server goes once the request
  // is on its way, not before (then the write would fail, not the read).
  SpawnedProcess client("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", M2100_CTL_PATH, "--no-log", "--trace", "--port",
                                    server.Rfc2217Name(), "get-all", "tx-start"});
  ASSERT_EQ(client.ReadLine(), "打开串口成功！");
  const std::string sent = client.ReadLine();
  ASSERT_NE(sent.find(" tx 02 85 02 83 06 00 00 F0"), std::string::npos) << sent;
  server.Stop();
  const ProcessResult r = client.Finish();
  EXPECT_EQ(r.status, 1);
  Strings lines;
  for (const auto& line : Lines(r.out)) {
    if (line.find(" tx ") == std::string::npos && line.find(" rx ") == std::string::npos) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "读取数据失败！");
  EXPECT_EQ(lines[1], "往串口写数据失败！");
  EXPECT_EQ(lines[2], "COM already Closed!");
}

TEST_F(Ser2NetTest, ASecondClientIsTurnedAwayAndTheFirstGoesOn) {
  Start({"--fault", "delay=1000"});
  SpawnedProcess first(M2100_CTL_PATH, {"--no-log", "--port", server.RawName(), "get-all"});
  ASSERT_EQ(first.ReadLine(), "打开串口成功！");
  const ProcessResult second = RunProcess(M2100_CTL_PATH, {"--no-log", "--port", server.RawName(), "get-bypass"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out.find("Get Bypass Info Succeed."), std::string::npos) << second.out;
  const ProcessResult r = first.Finish();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Lines(r.out)[0], "Get Crosspoint Info Succeed.");
}

// The health check through a device server, sets included: every check
// passes and the switcher is put back, over RFC 2217.
TEST_F(Ser2NetTest, CheckWithSetsPassesThroughTheServer) {
  Start({"--sources", "3", "4", "5", "6"});
  const ProcessResult r =
      RunProcess(M2100_CTL_PATH, {"--no-log", "--port", server.Rfc2217Name(), "check", "--write", "--repeat", "2"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("27 checks: 27 passed, 0 failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("state put back as found: PGM 3, PST 4, Aux1 5, Aux2 6, bypass off, locks none"),
            std::string::npos)
      << r.out;
}

// The one case of this suite that waits out the read budget in real time.
TEST(NetworkLineServer, AServerThatNeverAnswersEndsTheReadAfterItsBudget) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--listen", "127.0.0.1:0", "--fault", "silent"})) << sim.Error();
  const ProcessResult r = RunProcess(M2100_CTL_PATH, {"--no-log", "--port", sim.Device(), "get-bypass"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.out), (Strings{"打开串口成功！", "读取数据失败！", "COM already Closed!",
                                   "state: pgm=0 pst=0 aux1=0 aux2=0 bypass=No pgm-lock=No pst-lock=No "
                                   "aux1-lock=No aux2-lock=No aux1-att=No aux2-att=No"}));
}

}  // namespace

namespace {

// A stop that comes while the listening simulator has no client, however
// soon after its start, ends it: the wait for a client lets the signal in
// only where it cannot be missed.
TEST(ListeningSimulator, EveryStopEndsIt) {
  for (int round = 0; round < 20; ++round) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--baud", "0", "--listen", "127.0.0.1:0"})) << sim.Error();
    EXPECT_EQ(sim.Stop(), 0) << "round " << round << ": the stop was missed";
  }
}

}  // namespace
