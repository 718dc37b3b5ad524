// Whether a device is the system's console, read from a fake root: the
// kernel's list of active consoles and a device folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "ports/system_console.h"
#include "tests/support/temp_dir.h"

namespace {

struct ConsoleCase {
  const char* name;
  const char* active;  // the list's text; nullptr: no list
  const char* device;  // under the root
  bool console;
};

const ConsoleCase kCases[] = {
    {"listed", "tty0 ttyS0\n", "/dev/ttyS0", true},
    {"listed_first", "ttyS1 tty0\n", "/dev/ttyS1", true},
    {"a_link_to_a_listed_one", "tty0 ttyS0\n", "/by-path/serial", true},
    {"the_console_device", "tty0\n", "/dev/console", true},
    {"the_console_device_without_a_list", nullptr, "/dev/console", true},
    {"not_listed", "tty0 ttyS0\n", "/dev/ttyS1", false},
    {"no_list", nullptr, "/dev/ttyS0", false},
    {"an_empty_list", "", "/dev/ttyS0", false},
    {"a_name_that_is_a_path_is_ignored", "../by-path/serial\n", "/by-path/serial", false},
    {"a_device_that_does_not_exist", "ttyS9\n", "/dev/ttyS9", false},
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class SystemConsoleTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(SystemConsoleTest, IsToldFromTheKernelsList) {
  const ConsoleCase& c = GetParam();
  TempDir dir;
  const std::string root = dir.Path();
  for (const char* folder : {"/sys", "/sys/class", "/sys/class/tty", "/sys/class/tty/console", "/dev", "/by-path"}) {
    ASSERT_EQ(mkdir((root + folder).c_str(), 0755), 0) << folder;
  }
  if (c.active != nullptr) std::ofstream(root + "/sys/class/tty/console/active") << c.active;
  for (const char* device : {"/dev/ttyS0", "/dev/ttyS1", "/dev/tty0", "/dev/console"}) {
    std::ofstream(root + device).flush();
  }
  ASSERT_EQ(symlink((root + "/dev/ttyS0").c_str(), (root + "/by-path/serial").c_str()), 0);
  EXPECT_EQ(IsSystemConsole(root + c.device, ConsoleFolders{root + "/sys", root + "/dev"}), c.console);
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemConsoleTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two names of one character device: the console is found by its
// numbers, not only by its path. Making a device node needs the right to;
// without it the case is skipped.
TEST(SystemConsoleDeviceTest, IsFoundByItsDeviceNumbers) {
  TempDir dir;
  const std::string root = dir.Path();
  for (const char* folder : {"/sys", "/sys/class", "/sys/class/tty", "/sys/class/tty/console", "/dev"}) {
    ASSERT_EQ(mkdir((root + folder).c_str(), 0755), 0) << folder;
  }
  std::ofstream(root + "/sys/class/tty/console/active") << "ttyS0\n";
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  // The listed console and another name, both with /dev/null's numbers.
  if (mknod((root + "/dev/ttyS0").c_str(), S_IFCHR | 0600, null.st_rdev) != 0 ||
      mknod((root + "/other").c_str(), S_IFCHR | 0600, null.st_rdev) != 0) {
    GTEST_SKIP() << "no device nodes may be made here";
  }
  const ConsoleFolders folders{root + "/sys", root + "/dev"};
  EXPECT_TRUE(IsSystemConsole(root + "/other", folders));
  EXPECT_FALSE(IsSystemConsole("/dev/zero", folders));
}

}  // namespace
