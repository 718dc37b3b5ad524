// The window's command line, the same on both platforms (the Windows build
// runs this under wine): where the log goes, and the usage errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "log/log_platform.h"
#include "platform/system_text.h"
#include "ui/window_options.h"

namespace {

using Strings = std::vector<std::string>;

struct OptionsCase {
  const char* name;
  Strings args;
  bool version;
  const char* logFolder;  // "<user>" for the user's own folder
  const char* error;
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class WindowOptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(WindowOptionsTest, Parses) {
  const OptionsCase& c = GetParam();
  const WindowOptions options = ParseWindowOptions(c.args);
  EXPECT_EQ(options.version, c.version);
  const std::string expected = std::string(c.logFolder) == "<user>" ? UserLogFolder() : c.logFolder;
  EXPECT_EQ(options.logFolder, expected);
  EXPECT_EQ(options.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowOptionsTest,
    testing::Values(OptionsCase{"NothingLogsInTheWorkingDirectory", {}, false, "", ""},
                    OptionsCase{"Version", {"--version"}, true, "", ""},
                    OptionsCase{"LogDir", {"--log-dir", "logs"}, false, "logs", ""},
                    OptionsCase{"LogDirWithEquals", {"--log-dir=D:/logs"}, false, "D:/logs", ""},
                    OptionsCase{"UserLogDir", {"--user-log-dir"}, false, "<user>", ""},
                    OptionsCase{"LogDirBeforeTheUsersFolder", {"--log-dir", "x", "--user-log-dir"}, false, "x", ""},
                    OptionsCase{"LogDirAfterTheUsersFolder", {"--user-log-dir", "--log-dir", "x"}, false, "x", ""},
                    OptionsCase{"ToolkitOptionsAreLeftAlone", {"-platform", "offscreen"}, false, "", ""},
                    OptionsCase{"LogDirWithoutFolder", {"--log-dir"}, false, "", "--log-dir needs a folder"},
                    OptionsCase{"LogDirEmpty", {"--log-dir="}, false, "", "--log-dir needs a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// The user's own folder is where the system keeps a user's state.
TEST(UserLogFolder, IsTheUsersStateFolder) {
  const std::string folder = UserLogFolder();
  ASSERT_FALSE(folder.empty());
#ifdef _WIN32
  EXPECT_EQ(folder, *EnvironmentText("LOCALAPPDATA") + "\\VEK_RT_Com_M2100");
#else
  const auto state = EnvironmentText("XDG_STATE_HOME");
  EXPECT_EQ(folder, state && (*state)[0] == '/' ? *state + "/VEK_RT_Com_M2100"
                                                : *EnvironmentText("HOME") + "/.local/state/VEK_RT_Com_M2100");
#endif
}

}  // namespace
