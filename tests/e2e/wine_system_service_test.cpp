// m2100d.exe as a Windows service under wine's service manager, as an
// administrator runs it: --install-service, "net start", the API from here
// over loopback against the simulator behind COM1, "net stop" (a clean stop:
// the log complete, the service STOPPED with exit code 0), --remove-service.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/log_lines.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/text_lines.h"

namespace {

using Json = nlohmann::json;
using Strings = std::vector<std::string>;
using Headers = std::map<std::string, std::string>;

const std::string kPorts = std::string(M2100_WINDOWS_BUILD) + "/wine-ports";
const std::string kData = std::string(M2100_WINDOWS_BUILD) + "/wineprefix/drive_c/ProgramData/VEK_RT_Com_M2100";
constexpr char kName[] = "m2100d-wine-test";

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ProcessResult Wine(const Strings& args) { return RunProcess(M2100_WINE_RUN, args, {}, {}, false, true); }

class WineSystemServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    Wine({M2100D_PATH, "--remove-service", kName});  // one left by a run that was cut short
    RemoveTree(kData);  // the token made at the first start, and the service's logs
    mkdir(kPorts.c_str(), 0755);
    unlink((kPorts + "/com1").c_str());
    ASSERT_TRUE(sim_.Start({"--baud", "0", "--link", kPorts + "/com1"})) << sim_.Error();
  }

  void TearDown() override { Wine({M2100D_PATH, "--remove-service", kName}); }

  static void RemoveTree(const std::string& path) { RunProcess("/bin/rm", {"-rf", path}); }

  static std::string Messages() { return ReadWhole(kData + "/logs/" + kName + "/m2100d-messages.txt"); }

  // Installs and starts the service, serving on a port the system picks;
  // the port it says it listens on, read from its messages file.
  int InstallAndStart() {
    const ProcessResult installed =
        Wine({M2100D_PATH, "--install-service", kName, "--port", "COM1", "--poll", "0", "--http", "127.0.0.1:0"});
    EXPECT_EQ(installed.status, 0) << installed.out << installed.err;
    EXPECT_NE(installed.out.find(std::string("installed the service ") + kName), std::string::npos) << installed.out;
    const ProcessResult started = Wine({"net", "start", kName});
    EXPECT_EQ(started.status, 0) << started.out << started.err;
    // Until the service names its address, at most 300 times 100 ms apart.
    const std::string said = "listening on http://127.0.0.1:";
    for (int i = 0; i < 300; ++i) {
      const std::string text = Messages();
      const auto at = text.find(said);
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        return std::atoi(text.c_str() + at + said.size());
      }
      poll(nullptr, 0, 100);
    }
    ADD_FAILURE() << "the service named no address: " << Messages();
    return 0;
  }

  static Json State(int port, const Headers& headers) {
    return Json::parse(HttpExchange(port, HttpRequestText("GET", "/api/state", port, "", headers)).body, nullptr,
                       false);
  }

  // The state until its line is "up", at most 300 times, 100 ms apart.
  static bool WaitForLineUp(int port, const Headers& headers) {
    for (int i = 0; i < 300; ++i) {
      const Json state = State(port, headers);
      if (state.is_object() && state["line"]["state"] == "up") return true;
      poll(nullptr, 0, 100);
    }
    return false;
  }

  SimProcess sim_;
};

TEST_F(WineSystemServiceTest, InstalledStartedServedStoppedCleanlyAndRemoved) {
  const int port = InstallAndStart();
  ASSERT_GT(port, 0);

  // Registered to start at boot (SERVICE_AUTO_START, 2), with a description.
  const std::string key = std::string("HKLM\\System\\CurrentControlSet\\Services\\") + kName;
  const ProcessResult start = Wine({"reg", "query", key, "/v", "Start"});
  EXPECT_NE(start.out.find("0x2"), std::string::npos) << start.out;
  const ProcessResult about = Wine({"reg", "query", key, "/v", "Description"});
  EXPECT_NE(about.out.find("line on COM1"), std::string::npos) << about.out;

  // The token made at the first start, in %ProgramData%, private: wine
  // reads "other" mode bits as Everyone's access.
  const std::string tokenPath = kData + "/m2100d.token";
  const Strings tokenLines = Lines(ReadWhole(tokenPath));
  ASSERT_EQ(tokenLines.size(), 1u);
  const std::string token = tokenLines[0];
  EXPECT_EQ(token.size(), 32u);
  struct stat info {};
  ASSERT_EQ(stat(tokenPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 007, 0u) << std::oct << info.st_mode;

  const Headers bearer = {{"Authorization", "Bearer " + token}};
  EXPECT_EQ(HttpGet(port, "/api/state").status, 401);
  ASSERT_TRUE(WaitForLineUp(port, bearer));
  const HttpReply set = HttpExchange(
      port, HttpRequestText("POST", "/api/crosspoint", port, R"({"dest":"pgm","source":9})", bearer));
  EXPECT_EQ(set.status, 200) << set.body;

  // A stop control: the same clean stop as Ctrl+C, then STOPPED with 0.
  const ProcessResult stopped = Wine({"net", "stop", kName});
  EXPECT_EQ(stopped.status, 0) << stopped.out << stopped.err;
  const ProcessResult queried = Wine({"sc", "query", kName});
  EXPECT_NE(queried.out.find("STOPPED"), std::string::npos) << queried.out;
  EXPECT_NE(queried.out.find("WIN32_EXIT_CODE    : 0 "), std::string::npos) << queried.out;
  const Strings said = Lines(Messages());
  const std::string windowsToken = "C:\\ProgramData\\VEK_RT_Com_M2100\\m2100d.token";
  // Then what a journal is told on Linux: the line and where it serves,
  // and the line's changes (up once the switcher answers).
  const std::string serving = ", serving http://127.0.0.1:" + std::to_string(port);
  ASSERT_GE(said.size(), 6u) << Messages();
  EXPECT_EQ(Strings(said.begin(), said.begin() + 3),
            (Strings{std::string("m2100d: started by the service manager as ") + kName,
                     "m2100d: made the token " + windowsToken + " (readable by SYSTEM and Administrators)",
                     "listening on http://127.0.0.1:" + std::to_string(port)}));
  EXPECT_EQ(said[3].rfind("m2100d: line COM1 (", 0), 0u) << said[3];
  EXPECT_EQ(said[3].substr(said[3].size() - std::min(said[3].size(), serving.size())), serving) << said[3];
  EXPECT_NE(std::find(said.begin() + 4, said.end(), "m2100d: line COM1 up: the switcher answers"), said.end())
      << Messages();
  EXPECT_EQ(said.back(), "m2100d: stopped");

  // The operation log, in the service's own folder, whole.
  const ProcessResult listed = RunProcess("/bin/ls", {kData + "/logs/" + kName});
  Strings logs;
  for (const std::string& file : Lines(listed.out)) {
    if (file.rfind("vek_rt_", 0) == 0) logs.push_back(file);
  }
  ASSERT_EQ(logs.size(), 1u) << listed.out;
  const LogRead log = ReadLogFile(kData + "/logs/" + kName + "/" + logs[0]);
  EXPECT_TRUE(log.wellFormed);
  Strings sets;
  for (const std::string& text : log.texts) {
    if (text.find("Set Pgm Channel Id(9)") != std::string::npos) sets.push_back(text);
  }
  EXPECT_EQ(sets, Strings{"[Oper]  Set Pgm Channel Id(9)"});

  const ProcessResult removed = Wine({M2100D_PATH, "--remove-service", kName});
  EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_EQ(Lines(removed.out), Strings{std::string("m2100d: removed the service ") + kName});
  EXPECT_NE(Wine({"sc", "query", kName}).status, 0);
}

// --remove-service on a running service stops it first, cleanly.
TEST_F(WineSystemServiceTest, RemovingARunningServiceStopsItFirst) {
  const int port = InstallAndStart();
  ASSERT_GT(port, 0);
  const ProcessResult removed = Wine({M2100D_PATH, "--remove-service", kName});
  EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_EQ(Lines(removed.out), (Strings{std::string("m2100d: stopped the service ") + kName,
                                         std::string("m2100d: removed the service ") + kName}));
  const Strings said = Lines(Messages());
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "m2100d: stopped");
  EXPECT_NE(Wine({"sc", "query", kName}).status, 0);
}

// Options the run cannot take are told where an administrator looks: the
// messages file, and the service's exit code (m2100d's usage error, 2).
TEST_F(WineSystemServiceTest, AServiceGivenWrongOptionsSaysSoAndEndsWithTwo) {
  const ProcessResult installed = Wine({M2100D_PATH, "--install-service", kName, "--poll", "often"});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  EXPECT_EQ(Wine({"net", "start", kName}).status, 0);
  std::string queried;
  for (int i = 0; i < 300 && queried.find("STOPPED") == std::string::npos; ++i) {
    poll(nullptr, 0, 100);
    queried = Wine({"sc", "query", kName}).out;
  }
  EXPECT_NE(queried.find("WIN32_EXIT_CODE    : 1066 "), std::string::npos) << queried;  // service-specific
  EXPECT_NE(queried.find("SERVICE_EXIT_CODE  : 2 "), std::string::npos) << queried;
  const Strings said = Lines(Messages());
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "m2100d: Could not convert: --poll = often") << Messages();
}

// What an administrator may get wrong is said, and nothing is registered.
struct RefusedCase {
  const char* name;
  Strings args;
  const char* said;  // in the error
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class WineSystemServiceRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(WineSystemServiceRefusedTest, IsAUsageErrorOrAFailureThatSaysWhy) {
  const RefusedCase& c = GetParam();
  Strings args = {M2100D_PATH};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProcessResult result = Wine(args);
  EXPECT_NE(result.status, 0) << result.out;
  EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  EXPECT_NE(Wine({"sc", "query", "bad name"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WineSystemServiceRefusedTest,
    testing::Values(
        RefusedCase{"NotFirst", {"--port", "COM1", "--install-service", "x"}, "--install-service comes first"},
        RefusedCase{"NoName", {"--install-service"}, "--install-service NAME: give a name"},
        RefusedCase{"NameWithBlank", {"--install-service", "bad name"}, "not \"bad name\""},
        RefusedCase{"RemoveUnknown", {"--remove-service", "m2100d-none"}, "no service of that name is installed"},
        RefusedCase{"RunOutsideTheManager", {"--service", "m2100d-none"}, "the command line the service manager runs"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
