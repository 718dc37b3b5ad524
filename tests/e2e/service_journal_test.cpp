// m2100d as an administrator meets it: what its journal says of the line,
// its operation log after a kill -9, and a ports file it cannot read.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/daemon_process.h"
#include "tests/support/http_client.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using Json = nlohmann::json;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ServiceJournal : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("JOURNAL_STREAM"); }

  std::string Line() const { return dir_.Path() + "/line"; }
  std::string Errors() const { return dir_.Path() + "/stderr"; }

  void StartSim() { ASSERT_TRUE(sim_.Start({"--baud", "0", "--link", Line()})) << sim_.Error(); }

  // m2100d with its standard error in Errors(); as systemd starts it when
  // `journal`: JOURNAL_STREAM names that very file.
  void StartDaemon(std::vector<std::string> args, bool journal) {
    std::ofstream(Errors()).flush();
    if (journal) {
      struct stat st {};
      ASSERT_EQ(stat(Errors().c_str(), &st), 0);
      setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
    }
    ASSERT_TRUE(daemon().Start(args, false, Errors())) << daemon().Error();
    unsetenv("JOURNAL_STREAM");
  }

  Json State() { return Json::parse(HttpGet(daemon().Port(), "/api/state").body, nullptr, false); }

  // At most 30 s, 50 ms apart.
  bool WaitForLine(const std::string& word) {
    for (int i = 0; i < 600; ++i) {
      const Json state = State();
      if (state.is_object() && state["line"]["state"] == word) return true;
      poll(nullptr, 0, 50);
    }
    return false;
  }

  // The journal's lines so far, once `count` of them are there (at most
  // 10 s): a state the API shows is written to stderr on the same thread.
  std::vector<std::string> JournalLines(std::size_t count) {
    for (int i = 0; i < 200; ++i) {
      const std::vector<std::string> lines = Lines(Read(Errors()));
      if (lines.size() >= count) return lines;
      poll(nullptr, 0, 50);
    }
    return Lines(Read(Errors()));
  }

  DaemonProcess& daemon() { return *daemon_; }

  TempDir dir_;
  SimProcess sim_;
  DaemonProcess ownDaemon_;
  DaemonProcess* daemon_ = &ownDaemon_;  // one the test starts through a runner instead
};

// The start, the line up, lost with the simulator and back with a new one,
// each said once with systemd's priority.
TEST_F(ServiceJournal, TellsTheStartAndEveryChangeOfTheLineWithItsPriority) {
  StartSim();
  StartDaemon({"--port", Line(), "--no-log", "--poll", "100"}, true);
  ASSERT_TRUE(WaitForLine("up"));
  ASSERT_EQ(sim_.Stop(), 0);
  ASSERT_TRUE(WaitForLine("down"));
  StartSim();
  ASSERT_TRUE(WaitForLine("up"));
  EXPECT_EQ(daemon().Stop(), 0);
  const std::vector<std::string> lines = JournalLines(5);
  const std::string line = "m2100d: line " + Line();
  ASSERT_GE(lines.size(), 5u) << Read(Errors());
  EXPECT_EQ(lines[0], "<6>" + line + ", serving http://127.0.0.1:" + std::to_string(daemon().Port()));
  EXPECT_EQ(lines[1], "<6>" + line + " up: the switcher answers");
  EXPECT_EQ(lines[2].rfind("<4>" + line + " down: ", 0), 0u) << lines[2];
  // Down until the new simulator's link is there: said once, whatever the
  // reason on the way (the link missing, then the line back).
  std::size_t back = 3;
  while (back < lines.size() && lines[back].rfind("<4>" + line + " down: ", 0) == 0) ++back;
  ASSERT_LT(back, lines.size()) << Read(Errors());
  EXPECT_EQ(lines[back], "<6>" + line + " back: it answers again");
  EXPECT_EQ(lines.back(), "m2100d: stopped");
}

// At a terminal, or with its stderr in a file of its own: plain text.
TEST_F(ServiceJournal, StandardErrorThatIsNotTheJournalGetsNoPrefix) {
  StartSim();
  // JOURNAL_STREAM inherited from a unit, naming another file.
  setenv("JOURNAL_STREAM", "1:1", 1);
  StartDaemon({"--port", Line(), "--no-log", "--poll", "0"}, false);
  ASSERT_TRUE(WaitForLine("up"));
  EXPECT_EQ(daemon().Stop(), 0);
  const std::vector<std::string> lines = JournalLines(3);
  ASSERT_GE(lines.size(), 3u) << Read(Errors());
  EXPECT_EQ(lines[0], "m2100d: line " + Line() + ", serving http://127.0.0.1:" + std::to_string(daemon().Port()));
  EXPECT_EQ(lines[1], "m2100d: line " + Line() + " up: the switcher answers");
  for (const std::string& text : lines) EXPECT_NE(text[0], '<') << text;
}

// A start refused for its options is an error in the journal too, so
// that `journalctl -p err` shows why the unit failed.
TEST_F(ServiceJournal, AStartRefusedForItsOptionsIsAnError) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"--token-file", dir_.Path() + "/missing"}, "<3>m2100d: --token-file " + dir_.Path() + "/missing: "},
      {{"--http", "example.com:80"}, "<3>m2100d: --http example.com:80: give ADDR:PORT"},
      {{"--http", "192.0.2.1:8100"}, "<3>m2100d: --http 192.0.2.1:8100: serving an address other than loopback"},
  };
  for (const Case& c : cases) {
    std::ofstream(Errors()).flush();
    struct stat st {};
    ASSERT_EQ(stat(Errors().c_str(), &st), 0);
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>>" + Errors(), M2100D_PATH, "--no-log"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunProcess(
        "/bin/sh", args, {"JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)});
    EXPECT_EQ(r.status, 2) << c.said;
    const std::string said = Read(Errors());
    EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
  }
}

// Every set a client was told was done is in the log, whatever becomes of
// the service after the answer.
TEST_F(ServiceJournal, EveryAcknowledgedSetIsInTheLogAfterAKill) {
  StartSim();
  const std::string logs = dir_.Path() + "/logs";
  StartDaemon({"--port", Line(), "--log-dir", logs, "--poll", "0"}, false);
  ASSERT_TRUE(WaitForLine("up"));
  constexpr int kSets = 10;
  for (int i = 1; i <= kSets; ++i) {
    const HttpReply reply = HttpPost(daemon().Port(), "/api/crosspoint", R"({"dest":"pst","source":)" + std::to_string(i) + "}");
    ASSERT_EQ(reply.status, 200) << reply.body;
  }
  EXPECT_EQ(daemon().Stop(SIGKILL), 128 + SIGKILL);
  int acknowledged = 0;
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) all += Read(entry.path().string());
  for (const std::string& text : Lines(all)) {
    if (text.rfind("[Resp]  Set Succeed.", 0) == 0) ++acknowledged;
  }
  EXPECT_EQ(acknowledged, kSets) << all;
}

// A disk that fills: the first write that fails is told to the journal,
// once, as an error; the service goes on serving. The file size limit of a
// shell's ulimit stands in for the full disk, SIGXFSZ ignored, so that the
// write fails (EFBIG) as one to a full disk does (ENOSPC).
TEST_F(ServiceJournal, ALogThatCannotBeWrittenIsToldOnceAndTheSetsGoOn) {
  const std::string limited = dir_.Path() + "/limited";
  // 16 blocks: 8 KiB (dash counts 512 bytes), more than the journal's few
  // lines take, less than the log's.
  std::ofstream(limited) << "#!/bin/sh\nulimit -f 16\ntrap '' XFSZ\nexec \"$@\"\n";
  ASSERT_EQ(chmod(limited.c_str(), 0755), 0);
  DaemonProcess limitedDaemon(limited);
  daemon_ = &limitedDaemon;
  StartSim();
  const std::string logs = dir_.Path() + "/logs";
  StartDaemon({"--port", Line(), "--log-dir", logs, "--poll", "0"}, true);
  ASSERT_TRUE(WaitForLine("up"));
  constexpr int kSets = 100;  // about 100 bytes of log each
  for (int i = 1; i <= kSets; ++i) {
    const HttpReply reply =
        HttpPost(daemon().Port(), "/api/crosspoint", R"({"dest":"pst","source":)" + std::to_string(i % 18 + 1) + "}");
    ASSERT_EQ(reply.status, 200) << reply.body;
  }
  EXPECT_EQ(daemon().Stop(), 0);
  int told = 0;
  for (const std::string& text : Lines(Read(Errors()))) {
    if (text.rfind("<3>m2100d: cannot write the log file " + logs + "/", 0) == 0) {
      ++told;
      EXPECT_NE(text.find(": File too large; its lines are lost until it can"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(told, 1) << Read(Errors());
}

// The unit's own case: the administrator's /etc/VEK_RT_Com_M2100 that the
// service's user may not enter. COM20 leads to /dev/ttyS19 when unmapped,
// which this test makes sure the machine does not have.
class UnreadablePortsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the programs as a user the folder is closed to";
    if (access("/dev/ttyS19", F_OK) == 0) GTEST_SKIP() << "this machine has a /dev/ttyS19 of its own; not opened";
    ASSERT_EQ(chmod(config_.Path().c_str(), 0755), 0);
    const std::string folder = config_.Path() + "/VEK_RT_Com_M2100";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::ofstream(folder + "/ports.conf") << "COM20=/dev/ttyUSB7\n";
    file_ = folder + "/ports.conf";
  }

  TempDir config_;
  std::string file_;
};

TEST_F(UnreadablePortsFile, StopsTheServiceAtItsStartNamingTheFile) {
  SpawnedProcess daemon(M2100D_PATH, {"--port", "COM20", "--no-log", "--http", "127.0.0.1:0"},
                        SpawnOptions{{"XDG_CONFIG_HOME=" + config_.Path()}, "/", true});
  // It names no address: it does not start on a device it cannot be sure of.
  EXPECT_EQ(daemon.ReadLine(10000), "");
  const int status = daemon.Stop(SIGTERM);  // its end, or the test's stop
  const ProcessResult r = daemon.Finish();
  EXPECT_EQ(status, 2);
  EXPECT_NE(r.err.find("m2100d: --port COM20: the ports file " + file_ +
                       " cannot be read (Permission denied; a folder on the way is closed to this user)\n"),
            std::string::npos)
      << r.err;
}

TEST_F(UnreadablePortsFile, IsAClearErrorOfTheClient) {
  const ProcessResult r = RunProcess(M2100_CTL_PATH, {"--no-log", "--port", "COM20", "get-all"},
                                     {"XDG_CONFIG_HOME=" + config_.Path()}, "/", true);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.err.find("m2100ctl: --port COM20: the ports file " + file_ + " cannot be read (Permission denied"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "") << "no port opened";
}

}  // namespace
