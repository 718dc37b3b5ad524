// m2100ctl against m2100-sim over a pseudo-terminal: messages, exit status,
// and the log file, for the main operations and every fault mode.
#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <csignal>
#include <cstring>

#include "ports/default_platform.h"
#include "ports/port_failure.h"
#include "serial/comm.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include "tests/support/log_lines.h"
#include "tests/support/run_process.h"
#include "tests/support/text_lines.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;


struct E2eCase {
  const char* name;
  Strings simArgs;
  Strings ctlArgs;
  int status;
  Strings messages;  // stdout without the final state line
  Strings log;
  const char* state; // the state line, or "" not to check
};

// Test output names the case, not its bytes.
void PrintTo(const E2eCase& c, std::ostream* os) { *os << c.name; }

class CtlE2eTest : public testing::TestWithParam<E2eCase> {};

TEST_P(CtlE2eTest, RunsAgainstTheSimulator) {
  const auto& c = GetParam();
  SimProcess sim;
  Strings simArgs = c.simArgs;
  simArgs.insert(simArgs.begin(), {"--baud", "0"});
  ASSERT_TRUE(sim.Start(simArgs)) << sim.Error();
  TempWorkingDir dir;
  Strings args = {"--port", "com1"};
  args.insert(args.end(), c.ctlArgs.begin(), c.ctlArgs.end());
  const std::string mapping = "M2100_COM1=" + sim.Device();
  const ProcessResult r = RunProcess(M2100_CTL_PATH, args, {mapping}, dir.Path());
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  Strings lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  const std::string state = lines.back();
  lines.pop_back();
  EXPECT_EQ(lines, c.messages);
  if (*c.state != '\0') {
    EXPECT_EQ(state, c.state);
  }
  const Strings files = dir.Files();
  ASSERT_EQ(files.size(), 1u);
  const LogRead log = ReadLogFile(dir.Path() + "/" + files[0]);
  EXPECT_TRUE(log.wellFormed);
  EXPECT_EQ(log.texts, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CtlE2eTest,
    testing::Values(
        E2eCase{"SetThenReadBack",
                {},
                {"--pgm", "5", "--pst", "9", "set-pgm", "set-pst", "get-all"},
                0,
                {"打开串口成功！", "Set Succeed.", "Set Succeed.", "Get Crosspoint Info Succeed.", "COM already Closed!"},
                {"[Resp]  Set Succeed.", "[Oper]  Set Pgm Channel Id(5)", "[Resp]  Set Succeed.",
                 "[Oper]  Set Pst Channel ID(9)", "[Resp]  Get CrossPoint Succeed[5,9,3,4]",
                 "[Oper]  Get All Crosspoint Info"},
                "state: pgm=5 pst=9 aux1=3 aux2=4 bypass=No pgm-lock=No pst-lock=No aux1-lock=No aux2-lock=No "
                "aux1-att=No aux2-att=No"},
        E2eCase{"TakeAllThenTakeThenRead",
                {},
                {"--pgm", "1", "--pst", "2", "--aux1", "7", "--aux2", "8", "take-all", "take", "get-pgm", "get-pst",
                 "new-get-aux1", "get-aux2"},
                0,
                {"打开串口成功！", "Set Succeed.", "Set Succeed.", "Get Crosspoint Info Succeed.",
                 "Get Crosspoint Info Succeed.", "Get Crosspoint Info Succeed.", "Get Crosspoint Info Succeed.",
                 "COM already Closed!"},
                {"[Resp]  Set Succeed.", "[Oper]  Set Take Oper(orig pgm=1,pst=2.)", "[Resp]  Set Succeed.",
                 "[Oper]  Set Take Oper(orig pgm=1,pst=2.)", "[Resp]  Get CrossPoint Succeed[2,2,7,8]",
                 "[Oper]  Get Pgm Channel Id", "[Resp]  Get CrossPoint Succeed[2,1,7,8]",
                 "[Oper]  Get Pst Channel ID", "[Resp]  Get CrossPoint Succeed[2,1,7,8]",
                 "[Oper] New Get Aux1 Channel ID", "[Resp]  Get CrossPoint Succeed[2,1,7,8]",
                 "[Oper]  Get Aux2 Channel ID"},
                "state: pgm=2 pst=1 aux1=7 aux2=8 bypass=No pgm-lock=No pst-lock=No aux1-lock=No aux2-lock=No "
                "aux1-att=No aux2-att=No"},
        E2eCase{"LocksBypassAndAttach",
                {"--aux1-attach", "1"},
                {"--aux1-lock", "yes", "--bypass", "yes", "--pgm", "4", "--aux1", "6", "set-aux1-lock", "set-aux1",
                 "set-bypass", "get-dest-locks", "get-bypass", "get-aux-attach", "cancel-all-locks", "tx-start"},
                1,
                {"打开串口成功！", "Set Succeed.", "Set Error.", "Set Succeed.", "Get Dest Lock Info Succeed.",
                 "Get Bypass Info Succeed.", "Get Aux Att Info Succeed.", "Set Succeed.", "Set Succeed.",
                 "COM already Closed!"},
                {"[Resp]  Set Succeed.", "[Oper]  Set Dest Lock(channelId=3, oper=1[1:set,0:cancel])",
                 "[Error] ****Set Error***.", "[Oper]  Set Aux1 Channel ID(6)", "[Resp]  Set Succeed.",
                 "[Oper]  Set Bypass Status(1)", "[Resp]  Get DestLock Succeed[64]", "[Oper]  Get DestLock Status",
                 "[Resp]  Get Bypass Status Succeed[1]", "[Oper]  Get Bypass Status",
                 "[Resp]  Get Aux Attached Mode Succeed.", "[Oper]  Get Aux Attached Mode", "[Resp]  Set Succeed.",
                 "[Oper] CancelAllDestlock", "[Resp]  Set Succeed.", "[Oper]  TX_START"},
                "state: pgm=4 pst=0 aux1=6 aux2=0 bypass=Yes pgm-lock=No pst-lock=No aux1-lock=Yes aux2-lock=No "
                "aux1-att=Yes aux2-att=No"},
        E2eCase{"ValidationSendsNothing",
                {},
                {"--pgm", "abc", "set-pgm"},
                1,
                {"打开串口成功！", "Enter an integer between 0 and 255.", "Please Set Pgm Channel in middle of 1~18 ",
                 "COM already Closed!"},
                {},
                ""},
        E2eCase{"Silent", {"--fault", "silent"}, {"get-bypass"}, 1,
                {"打开串口成功！", "读取数据失败！", "COM already Closed!"}, {}, ""},
        E2eCase{"Nak", {"--fault", "nak"}, {"--pgm", "5", "set-pgm"}, 1,
                {"打开串口成功！", "Set Error.", "COM already Closed!"},
                {"[Error] ****Set Error***.", "[Oper]  Set Pgm Channel Id(5)"}, ""},
        E2eCase{"Corrupt", {"--fault", "corrupt"}, {"get-pgm"}, 1,
                {"打开串口成功！", "从串口接收到的数据错误！", "COM already Closed!"}, {"[Oper]  Get Pgm Channel Id"},
                ""},
        E2eCase{"ExtraBytesArePurged", {"--fault", "extra"}, {"--pgm", "5", "set-pgm", "get-pgm"}, 0,
                {"打开串口成功！", "Set Succeed.", "Get Crosspoint Info Succeed.", "COM already Closed!"},
                {"[Resp]  Set Succeed.", "[Oper]  Set Pgm Channel Id(5)", "[Resp]  Get CrossPoint Succeed[5,0,0,0]",
                 "[Oper]  Get Pgm Channel Id"},
                ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The line goes while the client runs: the exchange after the hangup fails at
// the write or, if its request got out before the line went, at the read;
// every later one fails at the write. Nothing waits past the read budget.
TEST(CtlE2e, HungUpLineFailsTheRemainingOperations) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0", "--fault", "hangup-after=1"})) << sim.Error();
  TempWorkingDir dir;
  const ProcessResult r =
      RunProcess(M2100_CTL_PATH, {"--port", sim.Device(), "tx-start", "tx-start", "get-all"}, {}, dir.Path());
  EXPECT_EQ(r.status, 1);
  const Strings lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[1], "Set Succeed.");
  EXPECT_TRUE(lines[2] == "往串口写数据失败！" || lines[2] == "读取数据失败！") << lines[2];
  EXPECT_EQ(lines[3], "往串口写数据失败！");
  EXPECT_EQ(lines[4], "COM already Closed!");
  ASSERT_EQ(dir.Files().size(), 1u);
  EXPECT_EQ(ReadLogFile(dir.Path() + "/" + dir.Files()[0]).texts, (Strings{"[Resp]  Set Succeed.", "[Oper]  TX_START"}));
}

TEST(CtlE2e, LogDirPutsTheLogInAFolderMadeForIt) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0"})) << sim.Error();
  TempWorkingDir dir;
  const std::string folder = dir.Path() + "/logs/m2100";
  const ProcessResult r =
      RunProcess(M2100_CTL_PATH, {"--port", sim.Device(), "--log-dir", folder, "tx-start"}, {}, dir.Path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(dir.Files(), Strings{"logs"});
  DIR* d = opendir(folder.c_str());
  ASSERT_NE(d, nullptr);
  Strings names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(ReadLogFile(folder + "/" + names[0]).texts, (Strings{"[Resp]  Set Succeed.", "[Oper]  TX_START"}));
}

// An operator in a folder they may not write: the log cannot be created, they
// are told so, and the operations run all the same.
TEST(CtlE2e, AWorkingDirectoryTheUserCannotWriteIsReported) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the client as another user";
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0"})) << sim.Error();
  ASSERT_EQ(chmod(sim.Device().c_str(), 0666), 0);
  TempWorkingDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);  // root's, not the user's
  const ProcessResult r = RunProcess(M2100_CTL_PATH, {"--port", sim.Device(), "tx-start"}, {}, dir.Path(), true);
  EXPECT_EQ(r.status, 0) << r.err;
  Strings lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  lines.pop_back();  // the state
  EXPECT_EQ(lines, (Strings{"Create Log File Error!", "打开串口成功！", "Set Succeed.", "COM already Closed!"}));
  EXPECT_NE(r.err.find("cannot create the log file " + dir.Path() + "/vek_rt_v1.0_"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": Permission denied\n"), std::string::npos) << r.err;
  EXPECT_TRUE(dir.Files().empty());
}

// --traffic prints a row per record on stderr as it comes; --traffic-csv
// writes the same records, as the window saves them.
TEST(CtlE2e, TrafficRowsAndTheCsvHoldTheSameRecords) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0", "--fault", "nak"})) << sim.Error();
  TempWorkingDir dir;
  const std::string csv = dir.Path() + "/traffic.csv";
  const ProcessResult r = RunProcess(
      M2100_CTL_PATH, {"--no-log", "--port", sim.Device(), "--traffic", "--traffic-csv", csv, "get-bypass", "tx-start"},
      {}, dir.Path());
  EXPECT_EQ(r.status, 1) << r.err;  // the switcher refuses the set
  Strings rows;
  for (const auto& line : Lines(r.err)) {
    if (line.rfind("traffic: ", 0) == 0) rows.push_back(line.substr(9));
  }
  ASSERT_EQ(rows.size(), 4u) << r.err;  // open, two exchanges, close
  EXPECT_NE(rows[1].find("\tBypass Get\t02 83 02 81 51 A9\t02 85 03 83 51 00 00 A4\t"), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find("\tok\tGet Bypass Info Succeed.\tbypass off"), std::string::npos) << rows[1];
  EXPECT_NE(rows[2].find("\tTX_START\t02 84 01 82 02 01 F6\t05\t"), std::string::npos) << rows[2];
  EXPECT_NE(rows[2].find("\tFAIL\tSet Error.\trefused"), std::string::npos) << rows[2];
  std::ifstream in(csv, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Strings csvRows = Lines(text);
  ASSERT_EQ(csvRows.size(), 5u) << text;
  EXPECT_EQ(csvRows[0], "time,operation,request,reply,latency ms,wire ms,result,outcome,meaning,late");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string expected = rows[i];
    for (char& c : expected) c = c == '\t' ? ',' : c;  // no field here needs quoting
    EXPECT_EQ(csvRows[i + 1], expected);
  }
  // For scripts: no byte-order mark, and Python's csv module reads it with
  // the encoding that also reads the windows' files.
  const ProcessResult read = RunProcess("/usr/bin/python3", {M2100_TRAFFIC_CSV_READER, csv});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(Lines(read.out), (Strings{"time\toperation\trequest\treply\tlatency ms\twire ms\tresult\toutcome\tmeaning\tlate",
                                      "Open Com\t打开串口成功！", "Bypass Get\tGet Bypass Info Succeed.",
                                      "TX_START\tSet Error.", "Close Com\tCOM already Closed!"}));
}

TEST(CtlE2e, MissingDeviceRunsNoOperationAndSaysWhy) {
  TempWorkingDir dir;
  const ProcessResult r =
      RunProcess(M2100_CTL_PATH, {"--port", "COM9", "get-all"}, {"M2100_COM9=/dev/m2100-missing"}, dir.Path());
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(Lines(r.out).size(), 2u);
  EXPECT_EQ(Lines(r.out)[0], "打开串口失败!");
  EXPECT_EQ(r.err, "m2100ctl: cannot open COM9 (/dev/m2100-missing): no such device (No such file or directory)\n");
  EXPECT_TRUE(dir.Files().empty());
}

TEST(CtlE2e, ANonTerminalIsNamedAsSuch) {
  const ProcessResult r = RunProcess(M2100_CTL_PATH, {"--no-log", "--port", "/dev/null", "get-all"});
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(Lines(r.out).empty()) << r.err;
  EXPECT_EQ(Lines(r.out)[0], "设置串口波特率等工作参数失败!");
  // The open worked; the line settings did not, and the reason says which.
  EXPECT_EQ(r.err.rfind("m2100ctl: /dev/null opened, but its line settings (38400 baud, 8 data bits, no parity, 1 "
                        "stop bit) could not be set: not a terminal (",
                        0),
            0u)
      << r.err;
}

TEST(CtlE2e, ADeviceTheUserMayNotOpenNamesItsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the device to the dialout group and run the client as another user";
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0"})) << sim.Error();
  // As a serial port is on Debian: the dialout group may read and write it.
  const group* dialout = getgrnam("dialout");
  ASSERT_NE(dialout, nullptr);
  ASSERT_EQ(chown(sim.Device().c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(sim.Device().c_str(), 0660), 0);
  const ProcessResult r = RunProcess(M2100_CTL_PATH, {"--no-log", "--port", sim.Device(), "get-all"}, {}, "/", true);
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(Lines(r.out).empty()) << r.err;
  EXPECT_EQ(Lines(r.out)[0], "打开串口失败!");
  EXPECT_EQ(r.err, "m2100ctl: cannot open " + sim.Device() +
                       ": permission denied: add yourself to the dialout group (sudo usermod -aG dialout $USER, then "
                       "log in again; for the m2100d unit: SupplementaryGroups=dialout) (Permission denied)\n");
}

// The hint for a device the user may not open: the group a serial port
// has (dialout on Debian), for a user and for the service's unit alike;
// never the tty group, which holds terminals and is no way to a switcher.
TEST(PermissionHint, NamesASerialPortsGroupAndNeverAdvisesJoiningTty) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another group";
  struct Case {
    const char* group;
    std::vector<std::string> says;
    std::vector<std::string> never;
  };
  const Case cases[] = {
      {"dialout", {"sudo usermod -aG dialout $USER", "for the m2100d unit: SupplementaryGroups=dialout"}, {"tty"}},
      {"tty", {"the tty group, a terminal's, not a serial port's (dialout)"}, {"usermod", "SupplementaryGroups"}},
  };
  for (const Case& c : cases) {
    const group* g = getgrnam(c.group);
    ASSERT_NE(g, nullptr) << c.group;
    TempDir dir;
    const std::string device = dir.Path() + "/ttyS7";
    std::ofstream(device).flush();
    ASSERT_EQ(chown(device.c_str(), 0, g->gr_gid), 0);
    const std::string text = DescribePortFailure(DefaultSerialPlatform(), device, EACCES);
    for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << c.group << ": " << text;
    for (const std::string& part : c.never) EXPECT_EQ(text.find(part), std::string::npos) << c.group << ": " << text;
  }
}

TEST(CtlE2e, DeviceHeldByAnotherProgramIsRefused) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0"})) << sim.Error();
  TAVO_WindowsComm holder{DefaultSerialPlatform()};
  ASSERT_TRUE(holder.Open(sim.Device()));
  TempWorkingDir dir;
  const ProcessResult r = RunProcess(M2100_CTL_PATH, {"--port", "COM2", "get-all"},
                                     {"M2100_COM2=" + sim.Device()}, dir.Path());
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(Lines(r.out).empty());
  EXPECT_EQ(Lines(r.out)[0], "打开串口失败!");
  EXPECT_NE(r.err.find(": held by another program (process " + std::to_string(getpid()) + ")"), std::string::npos)
      << r.err;
  EXPECT_TRUE(dir.Files().empty());
}

TEST(CtlE2e, NoLogWritesNoFileAndTraceShowsTheFrames) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0"})) << sim.Error();
  TempWorkingDir dir;
  const ProcessResult r = RunProcess(M2100_CTL_PATH, {"--port", sim.Device(), "--no-log", "--trace", "get-bypass"},
                                     {}, dir.Path());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.Files().empty());
  EXPECT_NE(r.err.find(" tx 02 83 02 81 51 A9\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" rx 02 85 03 83 51 00 00 A4\n"), std::string::npos) << r.err;
}

// Whether the process waits on a write the line does not take, as
// /proc/PID/syscall tells: write(2), or poll(2) with a long time-out. Looks
// for up to 5 s.
bool AwaitStalledWrite(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fds, count, timeout;
    in >> number >> fds >> count >> timeout;
    if (number == SYS_write) return true;
    if (number == SYS_poll && std::stoul(timeout, nullptr, 16) > 100) return true;
    poll(nullptr, 0, 10);
  }
  return false;
}

// A line whose output is held off after the first answer: the second
// request's write waits, and a stop signal ends it there (it used to be
// retried for ever), the port closing as "Close Com" closes it.
TEST(CtlE2e, AStopSignalEndsAWriteTheLineDoesNotTake) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0"})) << sim.Error();
  TempWorkingDir dir;
  SpawnedProcess client(M2100_CTL_PATH, {"--no-log", "--port", sim.Device(), "tx-start", "tx-start"},
                        SpawnOptions{{}, dir.Path()});
  ASSERT_EQ(client.StartError(), "");
  ASSERT_EQ(client.ReadLine(), "打开串口成功！");
  const int held = open(sim.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(held, 0);
  ASSERT_EQ(tcflow(held, TCOOFF), 0);
  // Whichever request meets the held line, the client comes to wait on its
  // write: in write(2) itself, or in a poll for the line to take bytes,
  // with a time-out far longer than a read's 5 ms pause.
  ASSERT_TRUE(AwaitStalledWrite(client.Pid())) << "the client never waited on its write";
  ASSERT_EQ(kill(client.Pid(), SIGTERM), 0);
  const ProcessResult r = client.Finish();
  tcflow(held, TCOON);
  close(held);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
  const Strings lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[lines.size() - 2], "COM already Closed!");
}

// A client stopped in the middle of an exchange, however it is stopped, must
// not leave the line unusable to the next one. Run as an operator would run
// it, not as root: root passes the terminal's exclusive mode.
class CtlStopTest : public testing::TestWithParam<int> {};

TEST_P(CtlStopTest, ClientStoppedMidExchangeLeavesThePortToTheNextOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the client as another user";
  const int signal = GetParam();
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0", "--fault", "silent"})) << sim.Error();
  const std::string device = sim.Device();
  ASSERT_EQ(chmod(device.c_str(), 0666), 0);
  TempWorkingDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);

  SpawnedProcess client(M2100_CTL_PATH, {"--port", device, "get-pgm"}, SpawnOptions{{}, dir.Path(), true});
  ASSERT_EQ(client.StartError(), "");
  ASSERT_EQ(client.ReadLine(), "打开串口成功！");
  ASSERT_EQ(kill(client.Pid(), signal), 0);
  const ProcessResult r = client.Finish();
  EXPECT_EQ(r.status, 128 + signal) << r.out << r.err;

  if (signal != SIGKILL) {
    // Closed as "Close Com" closes: the log is flushed and closed, the
    // line's settings are given back and its exclusive mode is cleared.
    const Strings lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[lines.size() - 2], "COM already Closed!");
    ASSERT_EQ(dir.Files().size(), 1u);
    termios t{};
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(t.c_cc[VMIN], 1) << "the simulator's settings came back";
    int exclusive = 1;
    ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(fd);
  }

  // The next client, not root either, opens the line: at once after a stop
  // signal, and as soon as the simulator has seen a killed client go.
  bool opened = false;
  for (int attempt = 0; attempt < 100 && !opened; ++attempt) {
    opened = RunUnprivileged([&] {
      TAVO_WindowsComm port{DefaultSerialPlatform()};
      return port.Open(device) && ApplyLineSettings(port);
    });
    if (signal != SIGKILL) break;
    if (!opened) poll(nullptr, 0, 20);
  }
  EXPECT_TRUE(opened);
}

INSTANTIATE_TEST_SUITE_P(Signals, CtlStopTest, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGKILL),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

struct UsageCase {
  const char* name;
  Strings args;
  const char* word;
};

// Test output names the case, not its bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class CtlUsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(CtlUsageTest, OneLineOnStderrAndStatus2) {
  const ProcessResult r = RunProcess(M2100_CTL_PATH, GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().word), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Words, CtlUsageTest,
    testing::Values(UsageCase{"UnknownOperation", {"get-everything"}, "get-everything"},
                    UsageCase{"NoOperation", {"--port", "COM1"}, "OPERATION"},
                    UsageCase{"BadListWord", {"--pgm-lock", "maybe", "set-pgm-lock"}, "maybe"},
                    UsageCase{"UnknownOption", {"--speed", "9600", "get-all"}, "--speed"},
                    UsageCase{"FrameBadNumber", {"frame", "set-crosspoint", "1", "300"}, "300"},
                    UsageCase{"DecodeBadToken", {"decode", "02", "zz"}, "zz"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
