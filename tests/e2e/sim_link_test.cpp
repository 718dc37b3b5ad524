// The simulator's --link: what it replaces at start, what it leaves and
// says why, and that it goes on every end the simulator sees.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// A pseudo-terminal number nobody has open now.
std::string GonePtyPath() {
  for (int n = 4000;; ++n) {
    const std::string path = "/dev/pts/" + std::to_string(n);
    if (!Exists(path)) return path;
  }
}

std::set<std::string> FolderNames(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
  }
  return names;
}

// What happens to the names in a folder while it is watched: the kernel
// queues each change as it is made, so what a program did before it said
// so is all there to read.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~FolderWatch() {
    if (fd_ >= 0) close(fd_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The changes so far: the kind (IN_CREATE...) and the name.
  std::vector<std::pair<std::uint32_t, std::string>> Changes() {
    std::vector<std::pair<std::uint32_t, std::string>> changes;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return changes;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        changes.emplace_back(event->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
                             event->len > 0 ? std::string(event->name) : std::string());
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  bool Watching() const { return fd_ >= 0; }

 private:
  int fd_;
};

class SimLinkTest : public testing::Test {
 public:
  void TearDown() override {
    for (const int fd : {ptyMaster_, ptyDevice_}) {
      if (fd >= 0) close(fd);
    }
  }

  // A pseudo-terminal this test holds, both sides, as a terminal program
  // holds the one it took over from a simulator that was killed.
  std::string HeldPty() {
    ptyMaster_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ptyMaster_ < 0 || grantpt(ptyMaster_) != 0 || unlockpt(ptyMaster_) != 0) return {};
    const std::string path = ptsname(ptyMaster_);
    ptyDevice_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return ptyDevice_ >= 0 ? path : std::string();
  }

  TempDir dir;
  const std::string link = dir.Path() + "/m2100";
  const std::string errors = dir.Path() + "/sim-errors";
  int ptyMaster_ = -1;
  int ptyDevice_ = -1;
};

// What is at the link's path before the simulator starts.
struct Before {
  const char* name;
  // Puts it there; the link's target as made, or empty for no link.
  std::function<std::string(SimLinkTest&, const std::string& link, const std::string& folder)> make;
};

void PrintTo(const Before& before, std::ostream* out) { *out << before.name; }

// A link of the simulator's own kind: replaced, then removed at the end.
class ReplacedTest : public SimLinkTest, public testing::WithParamInterface<Before> {};

TEST_P(ReplacedTest, TheLinkIsReplacedInOneStepByOneToTheNewPseudoTerminal) {
  const std::string before = GetParam().make(*this, link, dir.Path());
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(LinkTarget(link), before);
  FolderWatch watch(dir.Path());
  ASSERT_TRUE(watch.Watching());
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--link", link}, errors)) << sim.Error() << ": " << FileText(errors);
  EXPECT_EQ(LinkTarget(link), sim.Device());
  // Renamed over the old one, never removed first: a console that opens
  // the link meanwhile finds one or the other, never nothing.
  bool renamedOver = false;
  for (const auto& [kind, name] : watch.Changes()) {
    if (name != "m2100") continue;
    EXPECT_NE(kind, static_cast<std::uint32_t>(IN_DELETE)) << "the link was removed before the new one came";
    if (kind == IN_MOVED_TO) renamedOver = true;
  }
  EXPECT_TRUE(renamedOver);
  EXPECT_EQ(FolderNames(dir.Path()), (std::set<std::string>{"m2100", "sim-errors"})) << "nothing left beside it";
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_FALSE(Exists(link));
}

INSTANTIATE_TEST_SUITE_P(LeftBehind, ReplacedTest,
                         testing::Values(Before{"ALinkToAPseudoTerminalThatIsGone",
                                                [](SimLinkTest&, const std::string& link, const std::string&) {
                                                  const std::string gone = GonePtyPath();
                                                  return symlink(gone.c_str(), link.c_str()) == 0 ? gone
                                                                                                  : std::string();
                                                }},
                                         Before{"ALinkToNothing",
                                                [](SimLinkTest&, const std::string& link, const std::string& folder) {
                                                  const std::string nothing = folder + "/nothing-here";
                                                  return symlink(nothing.c_str(), link.c_str()) == 0 ? nothing
                                                                                                     : std::string();
                                                }},
                                         // The number of a killed simulator's pseudo-terminal taken by
                                         // another program: the link would lead a console to its terminal.
                                         Before{"ALinkToAPseudoTerminalAnotherProgramHolds",
                                                [](SimLinkTest& test, const std::string& link, const std::string&) {
                                                  const std::string held = test.HeldPty();
                                                  return !held.empty() && symlink(held.c_str(), link.c_str()) == 0
                                                             ? held
                                                             : std::string();
                                                }}),
                         [](const testing::TestParamInfo<Before>& info) { return std::string(info.param.name); });

// Anything else: left as it was, and the simulator ends with 1 and says why.
struct Kept {
  const char* name;
  std::function<bool(const std::string& link, const std::string& folder)> make;
  const char* why;
};

void PrintTo(const Kept& kept, std::ostream* out) { *out << kept.name; }

class KeptTest : public SimLinkTest, public testing::WithParamInterface<Kept> {};

TEST_P(KeptTest, ItIsLeftAndTheSimulatorSaysWhy) {
  ASSERT_TRUE(GetParam().make(link, dir.Path()));
  struct stat before {};
  ASSERT_EQ(lstat(link.c_str(), &before), 0);
  const std::string targetBefore = LinkTarget(link);
  const std::string textBefore = S_ISREG(before.st_mode) ? FileText(link) : std::string();

  SimProcess sim;
  EXPECT_FALSE(sim.Start({"--link", link}, errors));
  EXPECT_EQ(sim.Wait(), 1);
  const std::string said = FileText(errors);
  EXPECT_NE(said.find("cannot link " + link), std::string::npos) << said;
  EXPECT_NE(said.find(GetParam().why), std::string::npos) << said;

  struct stat after {};
  ASSERT_EQ(lstat(link.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(LinkTarget(link), targetBefore);
  EXPECT_EQ(S_ISREG(before.st_mode) ? FileText(link) : std::string(), textBefore);
}

INSTANTIATE_TEST_SUITE_P(InTheWay, KeptTest,
                         testing::Values(Kept{"AFile",
                                              [](const std::string& link, const std::string&) {
                                                std::ofstream(link) << "someone's notes\n";
                                                return Exists(link);
                                              },
                                              "it is a file, not a link; left as it is"},
                                         Kept{"AFolder",
                                              [](const std::string& link, const std::string&) {
                                                return mkdir(link.c_str(), 0755) == 0;
                                              },
                                              "it is a folder, not a link; left as it is"},
                                         Kept{"ALinkElsewhere",
                                              [](const std::string& link, const std::string& folder) {
                                                const std::string file = folder + "/a-file";
                                                std::ofstream(file) << "x";
                                                return symlink(file.c_str(), link.c_str()) == 0;
                                              },
                                              "a-file, not to a pseudo-terminal; left as it is"},
                                         Kept{"ALinkToADeviceThatIsNoPseudoTerminal",
                                              [](const std::string& link, const std::string&) {
                                                return symlink("/dev/null", link.c_str()) == 0;
                                              },
                                              "it links to /dev/null, not to a pseudo-terminal; left as it is"}),
                         [](const testing::TestParamInfo<Kept>& info) { return std::string(info.param.name); });

// A second simulator given the first one's link would take its name, and
// leave it serving a line no console finds.
TEST_F(SimLinkTest, TheLinkOfARunningSimulatorIsLeftToIt) {
  SimProcess first;
  ASSERT_TRUE(first.Start({"--link", link})) << first.Error();
  SimProcess second;
  EXPECT_FALSE(second.Start({"--link", link}, errors));
  EXPECT_EQ(second.Wait(), 1);
  const std::string said = FileText(errors);
  EXPECT_NE(said.find("it links to " + first.Device() + ", which the simulator with process id "), std::string::npos)
      << said;
  EXPECT_EQ(LinkTarget(link), first.Device());
  EXPECT_EQ(first.Stop(), 0);
  EXPECT_FALSE(Exists(link));
}

// What a killed simulator leaves is taken over by the next one at once.
TEST_F(SimLinkTest, AfterAKillTheNextSimulatorTakesTheSameLink) {
  SimProcess killed;
  ASSERT_TRUE(killed.Start({"--link", link})) << killed.Error();
  // Held open here, the killed simulator's terminal keeps its number: a
  // simulator of another test started meanwhile cannot be given it, and
  // make the leftover link lead to a terminal a live simulator serves.
  const int held = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0) << std::strerror(errno);
  EXPECT_EQ(killed.Stop(SIGKILL), 128 + SIGKILL);
  ASSERT_TRUE(Exists(link));
  SimProcess next;
  const bool started = next.Start({"--link", link}, errors);
  close(held);
  ASSERT_TRUE(started) << next.Error() << ": " << FileText(errors);
  EXPECT_EQ(LinkTarget(link), next.Device());
  EXPECT_EQ(next.Stop(), 0);
  EXPECT_FALSE(Exists(link));
}

class StopSignalTest : public SimLinkTest, public testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, TheLinkGoesWithTheSimulator) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--link", link})) << sim.Error();
  ASSERT_EQ(LinkTarget(link), sim.Device());
  EXPECT_EQ(sim.Stop(GetParam()), 0);
  EXPECT_FALSE(Exists(link));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// A link somebody has put in the simulator's place is theirs: it stays.
TEST_F(SimLinkTest, ALinkPutInItsPlaceStaysAtTheEnd) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--link", link})) << sim.Error();
  const std::string theirs = dir.Path() + "/their-device";
  const std::string beside = link + ".theirs";
  ASSERT_EQ(symlink(theirs.c_str(), beside.c_str()), 0);
  ASSERT_EQ(rename(beside.c_str(), link.c_str()), 0);
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(LinkTarget(link), theirs);
}

}  // namespace
