// The simulator's --panel: the pipe it makes and removes, what it replaces
// and what it leaves, and a line it cannot read told on stderr.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/file_text.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

bool IsPipe(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// What is at the panel's path before the simulator starts; returns a
// descriptor the case holds open meanwhile, or -1.
struct PathCase {
  const char* name;
  std::function<int(const std::string&)> prepare;
  bool starts;           // the simulator starts and serves
  const char* errorHas;  // else its stderr says this
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase kPathCases[] = {
    {"nothing_there", [](const std::string&) { return -1; }, true, ""},
    {"a_pipe_nobody_reads_is_replaced",
     [](const std::string& p) {
       mkfifo(p.c_str(), 0600);
       return -1;
     },
     true, ""},
    {"a_file_stays",
     [](const std::string& p) {
       std::ofstream(p) << "keep";
       return -1;
     },
     false, "other than a named pipe"},
    {"a_pipe_another_program_reads_stays",
     [](const std::string& p) {
       mkfifo(p.c_str(), 0600);
       return open(p.c_str(), O_RDONLY | O_NONBLOCK);
     },
     false, "another program reads"},
};

class SimPanelPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(SimPanelPathTest, MakesItsPipeOrSaysWhyNot) {
  TempDir dir;
  const std::string panel = dir.Path() + "/panel";
  const std::string errors = dir.Path() + "/stderr";
  const int held = GetParam().prepare(panel);
  SimProcess sim;
  const bool started = sim.Start({"--panel", panel}, errors);
  if (GetParam().starts) {
    ASSERT_TRUE(started) << sim.Error() << FileText(errors);
    EXPECT_TRUE(IsPipe(panel));
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(Exists(panel)) << "the pipe goes with the simulator";
  } else {
    EXPECT_FALSE(started);
    EXPECT_NE(sim.Wait(), 0);
    EXPECT_NE(FileText(errors).find(GetParam().errorHas), std::string::npos) << FileText(errors);
    EXPECT_TRUE(Exists(panel)) << "what was there stays";
  }
  if (held >= 0) close(held);
}

INSTANTIATE_TEST_SUITE_P(Paths, SimPanelPathTest, testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimPanel, ALineItCannotReadIsToldOnStderr) {
  TempDir dir;
  const std::string panel = dir.Path() + "/panel";
  const std::string errors = dir.Path() + "/stderr";
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--panel", panel}, errors)) << sim.Error();
  {
    std::ofstream(panel) << "PGM 19\n" << std::string(300, 'x') << "\n";
  }
  // Told as soon as it is read; 10 s at most.
  std::string text;
  for (int i = 0; i < 200 && text.find("longer than") == std::string::npos; ++i) {
    poll(nullptr, 0, 50);
    text = FileText(errors);
  }
  EXPECT_NE(text.find("panel: \"PGM 19\": the source is 1 to 18; nothing changed"), std::string::npos) << text;
  EXPECT_NE(text.find("a line longer than 200 characters"), std::string::npos) << text;
  EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
