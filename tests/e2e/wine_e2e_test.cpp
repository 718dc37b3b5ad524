// The Windows programs under wine, against the switcher simulator: wine maps
// Com1 to Com20 onto links in the Windows build (scripts/wine-run.sh), and
// each test points the links it uses at a simulator's pseudo-terminal.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "tests/support/log_lines.h"
#include "tests/support/run_process.h"
#include "tests/support/text_lines.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

const std::string kBuild = M2100_WINDOWS_BUILD;
const std::string kPorts = kBuild + "/wine-ports";


// Runs a Windows program of the build under wine, to its end. Its output
// goes through files: wine's desktop process, started by the first window,
// and its services hold on to what the program had open.
ProcessResult Wine(const std::string& program, const Strings& args, const std::string& cwd = {}) {
  Strings all = {kBuild + "/" + program};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess(M2100_WINE_RUN, all, {}, cwd, false, true);
}

// A simulator behind Com1 (the link wine opens for it).
class WineTest : public testing::Test {
 protected:
  void StartSim(Strings args = {}) {
    mkdir(kPorts.c_str(), 0755);
    unlink((kPorts + "/com1").c_str());
    args.insert(args.begin(), {"--baud", "0", "--link", kPorts + "/com1"});
    ASSERT_TRUE(sim.Start(args)) << sim.Error();
  }
  SimProcess sim;
};

TEST_F(WineTest, TheWindowDrivenByWindowMessages) {
  StartSim({"--sources", "5", "9", "12", "18"});
  const ProcessResult r = Wine("ui/window_driver.exe", {"--gtest_filter=-*Silent*"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The window through a silent switcher's read: it answers the desktop,
// takes no second operation, and closing it or telling its thread to quit
// ends the program at once with the cut exchange in its log.
TEST_F(WineTest, TheWindowStaysAliveThroughASilentRead) {
  StartSim({"--fault", "silent"});
  TempWorkingDir dir;
  const ProcessResult r = Wine("ui/window_driver.exe", {"--gtest_filter=*Silent*"}, dir.Path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Strings cut;
  std::string all;
  for (const std::string& name : dir.Files()) {
    all += name + ":\n";
    for (const std::string& text : ReadLogFile(dir.Path() + "/" + name).texts) {
      all += text + "\n";
      if (text.find("cut short") != std::string::npos) cut.push_back(text);
    }
  }
  // One from the close, one from the quit.
  EXPECT_EQ(cut, Strings(2, "[Oper]  Get All Crosspoint Info -- cut short: stopped")) << all;
}

struct CtlCase {
  const char* name;
  Strings simArgs;
  Strings ctlArgs;
  int status;
  Strings messages;  // stdout without the final state line
};

void PrintTo(const CtlCase& c, std::ostream* os) { *os << c.name; }

class WineCtlTest : public WineTest, public testing::WithParamInterface<CtlCase> {};

TEST_P(WineCtlTest, RunsAgainstTheSimulatorOnCom1) {
  const CtlCase& c = GetParam();
  StartSim(c.simArgs);
  Strings args = {"--no-log", "--port", "COM1"};
  args.insert(args.end(), c.ctlArgs.begin(), c.ctlArgs.end());
  const ProcessResult r = Wine("cli/m2100ctl.exe", args);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  Strings lines = Lines(r.out);
  ASSERT_FALSE(lines.empty()) << r.err;
  lines.pop_back();
  EXPECT_EQ(lines, c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WineCtlTest,
    testing::Values(
        CtlCase{"SetsAndReads",
                {},
                {"--pgm", "5", "--aux1-lock", "yes", "set-pgm", "get-all", "set-aux1-lock", "get-dest-locks",
                 "cancel-all-locks", "get-bypass", "get-aux-attach", "take-all", "tx-start"},
                0,
                {"打开串口成功！", "Set Succeed.", "Get Crosspoint Info Succeed.", "Set Succeed.",
                 "Get Dest Lock Info Succeed.", "Set Succeed.", "Get Bypass Info Succeed.",
                 "Get Aux Att Info Succeed.", "Set Succeed.", "Set Succeed.", "COM already Closed!"}},
        CtlCase{"SilentGivesTheReadBudget", {"--fault", "silent"}, {"get-bypass"}, 1,
                {"打开串口成功！", "读取数据失败！", "COM already Closed!"}},
        CtlCase{"Nak", {"--fault", "nak"}, {"--pgm", "5", "set-pgm"}, 1,
                {"打开串口成功！", "Set Error.", "COM already Closed!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The health check on a Windows COM port, sets included: every check
// passes, and the switcher is put back as it was found.
TEST_F(WineTest, TheCheckPassesOnCom1AndPutsTheSwitcherBack) {
  StartSim({"--sources", "5", "6", "7", "8"});
  const ProcessResult r =
      Wine("cli/m2100ctl.exe", {"--no-log", "--port", "COM1", "check", "--write", "--repeat", "2"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("27 checks: 27 passed, 0 failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("state put back as found: PGM 5, PST 6, Aux1 7, Aux2 8, bypass off, locks none"),
            std::string::npos)
      << r.out;
}

// The line goes while the client runs: the exchange after the hangup fails
// at the write or, if its request got out before the line went, at the
// read (within the read budget); every later one fails at the write.
TEST_F(WineTest, AHungUpLineFailsTheRemainingOperations) {
  StartSim({"--fault", "hangup-after=1"});
  const ProcessResult r = Wine("cli/m2100ctl.exe", {"--no-log", "--port", "COM1", "tx-start", "tx-start", "tx-start"});
  EXPECT_EQ(r.status, 1);
  const Strings lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[1], "Set Succeed.");
  EXPECT_TRUE(lines[2] == "往串口写数据失败！" || lines[2] == "读取数据失败！") << lines[2];
  EXPECT_EQ(lines[3], "往串口写数据失败！");
  EXPECT_EQ(lines[4], "COM already Closed!");
}

// The ports file in the wine user's %APPDATA%: --map writes it, and the
// client then opens Com12 through it, as "COM1" (wine's link to the
// simulator), whatever the file maps Com1 to.
TEST_F(WineTest, APortsFileMappingIsWrittenAndFollowed) {
  StartSim();
  const std::string users = kBuild + "/wineprefix/drive_c/users";
  auto removePortsFiles = [&] {
    if (DIR* d = opendir(users.c_str())) {
      while (dirent* e = readdir(d)) {
        unlink((users + "/" + e->d_name + "/AppData/Roaming/VEK_RT_Com_M2100/ports.conf").c_str());
      }
      closedir(d);
    }
  };
  removePortsFiles();
  ProcessResult r = Wine("cli/m2100ctl.exe", {"ports", "--map", "com12", "COM1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Com12 now leads to COM1 (written to C:\\users\\"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\AppData\\Roaming\\VEK_RT_Com_M2100\\ports.conf)"), std::string::npos) << r.out;

  r = Wine("cli/m2100ctl.exe", {"ports", "--json"});
  EXPECT_NE(r.out.find("{\"com\": \"Com12\", \"device\": \"COM1\", \"from\": \"ports file\""), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"com\": \"Com13\", \"device\": \"\\\\\\\\.\\\\COM13\", \"from\": \"default\""),
            std::string::npos)
      << r.out;

  // The system's own list of COM ports: wine's, from its registry.
  EXPECT_NE(r.out.find("{\"path\": \"COM1\", \"kind\": \"\\\\Device\\\\Serial"), std::string::npos) << r.out;

  // A mapping is followed once: Com12's "COM1" is the system's own COM1,
  // not where the file's own line for Com1 leads.
  r = Wine("cli/m2100ctl.exe", {"ports", "--map", "COM1", "COM9"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = Wine("cli/m2100ctl.exe", {"--no-log", "--port", "COM12", "get-bypass"});
  removePortsFiles();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Lines(r.out)[0], "打开串口成功！") << r.err;
}

TEST_F(WineTest, EveryProgramAnswersVersion) {
  for (const char* program :
       {"cli/m2100ctl.exe", "sim/m2100-sim.exe", "ui/VEK_RT_Com_M2100.exe", "service/m2100d.exe"}) {
    const ProcessResult r = Wine(program, {"--version"});
    EXPECT_EQ(r.status, 0) << program;
    EXPECT_EQ(Lines(r.out), Strings{"1.0.0.1"}) << program;
  }
}

TEST_F(WineTest, TheLogFileIsNamedAsOnWindows) {
  StartSim();
  TempWorkingDir dir;
  const ProcessResult r = Wine("cli/m2100ctl.exe", {"--port", "com1", "--pgm", "7", "set-pgm"}, dir.Path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const Strings files = dir.Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("vek_rt_v1.0_", 0), 0u) << files[0];
  EXPECT_EQ(ReadLogFile(dir.Path() + "/" + files[0]).texts,
            (Strings{"[Resp]  Set Succeed.", "[Oper]  Set Pgm Channel Id(7)"}));
}

// A working directory the user cannot write (made immutable, which binds
// root too): the log cannot be created, the operator is told, the
// operations run. And --log-dir puts the log in a folder made for it.
TEST_F(WineTest, AFolderThatCannotBeWrittenIsReportedAndLogDirIsFollowed) {
  StartSim();
  TempWorkingDir dir;
  const std::string logs = dir.Path() + "/logs";
  ProcessResult r = Wine("cli/m2100ctl.exe", {"--port", "com1", "--log-dir", logs, "tx-start"}, dir.Path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(dir.Files(), Strings{"logs"});

  const std::string locked = dir.Path() + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  if (system(("chattr +i '" + locked + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this file system cannot make a folder read-only for root (chattr +i)";
  }
  r = Wine("cli/m2100ctl.exe", {"--port", "com1", "tx-start"}, locked);
  const int undone = system(("chattr -i '" + locked + "'").c_str());
  EXPECT_EQ(undone, 0);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Strings lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out << r.err;
  lines.pop_back();
  EXPECT_EQ(lines, (Strings{"Create Log File Error!", "打开串口成功！", "Set Succeed.", "COM already Closed!"}));
  EXPECT_NE(r.err.find("cannot create the log file "), std::string::npos) << r.err;
}

// Paths with letters outside any one ANSI code page (a German folder, a
// Chinese one) reach exactly the files named: the log's folder, the traffic
// CSV and the check's reports. Nothing else is made beside them, no folder
// under a name the code page mangled ("Pr?fung").
TEST_F(WineTest, PathsWithAnyLettersReachTheFilesNamed) {
  StartSim();
  TempWorkingDir dir;
  const std::string d = dir.Path();
  struct Run {
    Strings args;
    const char* made;  // what the run must make in `d`
  };
  const Run runs[] = {
      {{"--port", "com1", "--log-dir", d + "/Prüfung", "tx-start"}, "Prüfung"},
      {{"--port", "com1", "--log-dir", d + "/测试日志", "tx-start"}, "测试日志"},
      {{"--no-log", "--port", "com1", "--traffic-csv", d + "/Prüfung 流量.csv", "tx-start"}, "Prüfung 流量.csv"},
      {{"--no-log", "--port", "com1", "check", "--repeat", "1", "--json", d + "/检查 Prüfung.json"},
       "检查 Prüfung.json"},
      {{"--no-log", "--port", "com1", "check", "--repeat", "1", "--junit", d + "/检查.xml"}, "检查.xml"},
  };
  Strings expected;
  for (const Run& run : runs) {
    const ProcessResult r = Wine("cli/m2100ctl.exe", run.args, d);
    EXPECT_EQ(r.status, 0) << run.made << "\n" << r.out << r.err;
    expected.push_back(run.made);
    struct stat st {};
    EXPECT_EQ(stat((d + "/" + run.made).c_str(), &st), 0) << run.made;
  }
  Strings made = dir.Files();
  std::sort(made.begin(), made.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(made, expected);
  for (const char* folder : {"/Prüfung", "/测试日志"}) {
    Strings logs;
    if (DIR* f = opendir((d + folder).c_str())) {
      while (dirent* e = readdir(f)) {
        if (e->d_name[0] != '.') logs.push_back(e->d_name);
      }
      closedir(f);
    }
    ASSERT_EQ(logs.size(), 1u) << folder;
    EXPECT_EQ(ReadLogFile(d + folder + "/" + logs[0]).texts, (Strings{"[Resp]  Set Succeed.", "[Oper]  TX_START"}))
        << folder;
  }
}

// A message with such a path in it, on a pipe or in a file, stays UTF-8.
TEST_F(WineTest, AMessageNamingSuchAPathIsUtf8InAFile) {
  StartSim();
  TempWorkingDir dir;
  const std::string plain = dir.Path() + "/文件 Prüfung";  // a file where the log's folder should be
  ASSERT_EQ(system(("touch '" + plain + "'").c_str()), 0);
  const ProcessResult r = Wine("cli/m2100ctl.exe", {"--port", "com1", "--log-dir", plain + "/logs", "tx-start"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("cannot create the log folder " + plain + "/logs: "), std::string::npos) << r.err;
}

// Network lines from Windows: raw TCP to the simulator standing in for a
// device server, and RFC 2217 through ser2net.
TEST(WineNetwork, TheWindowsClientReachesASwitcherBehindADeviceServer) {
  SimProcess listening;
  ASSERT_TRUE(listening.Start({"--baud", "0", "--listen", "127.0.0.1:0"})) << listening.Error();
  ProcessResult r = Wine("cli/m2100ctl.exe", {"--no-log", "--port", listening.Device(), "--pgm", "9", "set-pgm",
                                              "get-all"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Lines(r.out).back().rfind("state: pgm=9 pst=2 aux1=3 aux2=4 ", 0), 0u) << r.out;

  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0"})) << sim.Error();
  Ser2Net server;
  ASSERT_TRUE(server.Start(sim.Device()));
  r = Wine("cli/m2100ctl.exe", {"--no-log", "--port", server.Rfc2217Name(), "get-bypass", "get-dest-locks"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Lines(r.out), (Strings{"打开串口成功！", "Get Bypass Info Succeed.", "Get Dest Lock Info Succeed.",
                                   "COM already Closed!",
                                   "state: pgm=0 pst=0 aux1=0 aux2=0 bypass=No pgm-lock=No pst-lock=No aux1-lock=No "
                                   "aux2-lock=No aux1-att=No aux2-att=No"}));

  r = Wine("cli/m2100ctl.exe", {"--no-log", "--port", "tcp://127.0.0.1:1", "get-all"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open tcp://127.0.0.1:1: connection refused ("), std::string::npos) << r.err;
}

// The Windows simulator on Com2 and the Windows client on Com1, the two
// ports being the ends of a virtual null-modem cable.
TEST(WineNullModem, TheWindowsSimulatorServesTheWindowsClient) {
  mkdir(kPorts.c_str(), 0755);
  for (const char* end : {"/com1", "/com2"}) unlink((kPorts + end).c_str());
  SpawnedProcess cable("/usr/bin/socat", {"pty,raw,echo=0,link=" + kPorts + "/com1",
                                          "pty,raw,echo=0,link=" + kPorts + "/com2"});
  for (int i = 0; i < 500 && (access((kPorts + "/com1").c_str(), F_OK) != 0 ||
                              access((kPorts + "/com2").c_str(), F_OK) != 0);
       ++i) {
    poll(nullptr, 0, 10);
  }
  SpawnedProcess simulator(M2100_WINE_RUN, {kBuild + "/sim/m2100-sim.exe", "--device", "COM2", "--baud", "0",
                                            "--sources", "3", "4", "5", "6"});
  ASSERT_EQ(simulator.ReadLine(30000), "\\\\.\\COM2");
  const ProcessResult r = Wine("cli/m2100ctl.exe", {"--no-log", "--port", "COM1", "--pst", "11", "set-pst", "get-all"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Lines(r.out).back(),
            "state: pgm=3 pst=11 aux1=5 aux2=6 bypass=No pgm-lock=No pst-lock=No aux1-lock=No aux2-lock=No "
            "aux1-att=No aux2-att=No");
  // The runner passes the signal on to the Windows program, which ends.
  simulator.Stop(SIGTERM);
}

}  // namespace
