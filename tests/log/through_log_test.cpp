// The service's log file: each line in the file as soon as it is written,
// each file bounded in size with a few older parts kept, and a failing
// write told once, then once more when writing works again.
#include "log/through_log.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "tests/support/fixed_clock.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_dir.h"

namespace {

// 2013-06-07 09:05:03 UTC, a Friday.
constexpr std::time_t kFriday = 1370595903;
constexpr char kName[] = "vek_rt_v1.0_2013-06-07_[09.05.03]_Friday";
// "[Oper]  line NN" and the stamp "--[2013-06-07 09:05:03]" and CR LF.
constexpr std::size_t kLineBytes = 15 + 23 + 2;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Text(int i) {
  std::string number = std::to_string(i);
  if (number.size() < 2) number = "0" + number;
  return "[Oper]  line " + number;
}

struct Reports {
  std::vector<std::pair<bool, std::string>> told;
  LogReport Report() {
    return [this](bool working, const std::string& text) { told.emplace_back(working, text); };
  }
};

class ThroughLogTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    clock.now = kFriday;
  }

  std::string Path(const std::string& suffix = ".log") const { return dir.Path() + "/" + kName + suffix; }

  // Every file in the folder, by name, with its size.
  std::map<std::string, std::uintmax_t> Files() const {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      files[entry.path().filename().string()] = entry.file_size();
    }
    return files;
  }

  TempDir dir;
  FixedClock clock;
  Reports reports;
};

TEST_F(ThroughLogTest, EachLineIsInTheFileBeforeTheNextCall) {
  WriteThroughLog log(clock, LogLimits{}, reports.Report());
  log.SetFolder(dir.Path());
  ASSERT_TRUE(log.Create());
  EXPECT_EQ(log.Path(), Path());
  for (int i = 0; i < 3; ++i) {
    log.WriteLine(Text(i));
    const LogRead read = SplitLog(Read(Path()));
    ASSERT_TRUE(read.wellFormed);
    ASSERT_EQ(read.texts.size(), static_cast<std::size_t>(i + 1)) << "line " << i << " is still held back";
    EXPECT_EQ(read.texts.back(), Text(i));
  }
  EXPECT_TRUE(reports.told.empty());
}

// A file that would pass the bound with the next line becomes NAME.1.log
// (the older parts moving up one), and the line starts NAME.log afresh.
struct RotationCase {
  const char* name;
  std::uint64_t maxBytes;
  unsigned keep;
  int lines;
  std::map<std::string, int> linesIn;  // suffix -> lines that file holds
  int firstLine;                       // the oldest line still kept
};

class Rotation : public ThroughLogTest, public testing::WithParamInterface<RotationCase> {};

TEST_P(Rotation, KeepsTheNewestPartsEachWithinTheBound) {
  const RotationCase& c = GetParam();
  WriteThroughLog log(clock, LogLimits{c.maxBytes, c.keep}, reports.Report());
  log.SetFolder(dir.Path());
  ASSERT_TRUE(log.Create());
  for (int i = 0; i < c.lines; ++i) log.WriteLine(Text(i));
  log.Close();
  std::map<std::string, std::uintmax_t> expected;
  for (const auto& [suffix, lines] : c.linesIn) expected[kName + std::string(suffix)] = lines * kLineBytes;
  EXPECT_EQ(Files(), expected);
  // Oldest part first, the file written now last: the lines in order, none
  // lost within what is kept.
  std::vector<std::string> oldestFirst;
  for (unsigned part = c.keep; part >= 1; --part) oldestFirst.push_back("." + std::to_string(part) + ".log");
  oldestFirst.push_back(".log");
  int next = c.firstLine;
  for (const std::string& suffix : oldestFirst) {
    for (const std::string& text : SplitLog(Read(dir.Path() + "/" + kName + suffix)).texts) {
      EXPECT_EQ(text, Text(next++)) << suffix;
    }
  }
  EXPECT_EQ(next, c.lines);
  EXPECT_TRUE(reports.told.empty());
}

INSTANTIATE_TEST_SUITE_P(
    ThroughLog, Rotation,
    testing::Values(
        RotationCase{"UnderTheBoundOneFile", 10 * kLineBytes, 2, 10, {{".log", 10}}, 0},
        RotationCase{"OneLinePastTheBound", 10 * kLineBytes, 2, 11, {{".log", 1}, {".1.log", 10}}, 0},
        RotationCase{"TheOldestPartGoes", 4 * kLineBytes, 2, 14, {{".log", 2}, {".1.log", 4}, {".2.log", 4}}, 4},
        RotationCase{"ABoundBetweenTwoLines", 4 * kLineBytes + 7, 3, 9, {{".log", 1}, {".1.log", 4}, {".2.log", 4}},
                     0},
        RotationCase{"KeepingNoneStartsAfresh", 4 * kLineBytes, 0, 10, {{".log", 2}}, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// A store whose writes fail while `full` is set, as on a full disk.
class FillingStore : public FileLogStore {
 public:
  explicit FillingStore(bool& full) : full_(full) {}
  bool Write(const std::string& bytes, std::string& error) override {
    if (full_) {
      error = "No space left on device";
      return false;
    }
    return FileLogStore::Write(bytes, error);
  }

 private:
  bool& full_;
};

TEST_F(ThroughLogTest, AFailingWriteIsToldOnceAndOnceMoreWhenItWorksAgain) {
  bool full = false;
  WriteThroughLog log(clock, LogLimits{}, reports.Report(), std::make_unique<FillingStore>(full));
  log.SetFolder(dir.Path());
  ASSERT_TRUE(log.Create());
  const std::vector<std::pair<bool, std::string>> failed = {
      {false, "cannot write the log file " + Path() + ": No space left on device; its lines are lost until it can"}};
  const std::pair<bool, std::string> works{true, "the log file " + Path() + " is written again"};
  log.WriteLine(Text(0));
  full = true;
  for (int i = 1; i < 5; ++i) log.WriteLine(Text(i));
  EXPECT_EQ(reports.told, failed);
  full = false;
  log.WriteLine(Text(5));
  log.WriteLine(Text(6));
  ASSERT_EQ(reports.told.size(), 2u);
  EXPECT_EQ(reports.told[1], works);
  full = true;
  log.WriteLine(Text(7));
  EXPECT_EQ(reports.told.size(), 3u) << "a second failure is told again";
  EXPECT_EQ(SplitLog(Read(Path())).texts, (std::vector<std::string>{Text(0), Text(5), Text(6)}));
}

// The system's own refusal: a file size limit (RLIMIT_FSIZE, SIGXFSZ
// ignored, so that the write fails with EFBIG rather than ending the test),
// lowered by Lower and put back by Restore or at the test's end.
class SystemFileSizeLimit : public ThroughLogTest {
 protected:
  void SetUp() override {
    ThroughLogTest::SetUp();
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_), 0);
    if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max < 4096) GTEST_SKIP() << "a file size limit below 4 KiB";
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &oldAction_), 0);
    ignoring_ = true;
  }
  void TearDown() override { Restore(); }

  void Lower(rlim_t bytes) {
    rlimit small = saved_;
    small.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  void Restore() {
    if (!ignoring_) return;
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &oldAction_, nullptr);
    ignoring_ = false;
  }

 private:
  rlimit saved_{};
  struct sigaction oldAction_ {};
  bool ignoring_ = false;
};

TEST_F(SystemFileSizeLimit, IsToldAndTheLinesAfterItWritten) {
  // The bound on the log itself above the system's: the system's refusal
  // is what is seen.
  WriteThroughLog log(clock, LogLimits{1024 * 1024, 2}, reports.Report());
  log.SetFolder(dir.Path());
  ASSERT_TRUE(log.Create());
  Lower(3 * kLineBytes);
  for (int i = 0; i < 5; ++i) log.WriteLine(Text(i));
  Restore();
  log.WriteLine(Text(5));
  log.Close();
  ASSERT_EQ(reports.told.size(), 2u);
  EXPECT_EQ(reports.told[0], (std::pair<bool, std::string>{false, "cannot write the log file " + Path() +
                                                                     ": File too large; its lines are lost until it can"}));
  EXPECT_EQ(reports.told[1], (std::pair<bool, std::string>{true, "the log file " + Path() + " is written again"}));
  const LogRead read = SplitLog(Read(Path()));
  EXPECT_EQ(read.texts, (std::vector<std::string>{Text(0), Text(1), Text(2), Text(5)}));
}

// A write the system cuts short (the limit reached within a line) leaves
// part of that line; the next line written starts on a line of its own,
// not glued to that part.
TEST_F(SystemFileSizeLimit, ALineAfterOneCutShortStartsOnALineOfItsOwn) {
  WriteThroughLog log(clock, LogLimits{1024 * 1024, 2}, reports.Report());
  log.SetFolder(dir.Path());
  ASSERT_TRUE(log.Create());
  Lower(2 * kLineBytes + 10);  // the third line cut after 10 bytes
  for (int i = 0; i < 4; ++i) log.WriteLine(Text(i));
  Restore();
  log.WriteLine(Text(4));
  log.Close();
  const std::string content = Read(Path());
  ASSERT_EQ(content.substr(2 * kLineBytes, 12), Text(2).substr(0, 10) + "\r\n") << content;
  const LogRead read = SplitLog(content.substr(2 * kLineBytes + 12));
  EXPECT_TRUE(read.wellFormed) << content;
  EXPECT_EQ(read.texts, std::vector<std::string>{Text(4)}) << content;
}

TEST_F(ThroughLogTest, AFileThatCannotBeCreatedIsToldOnce) {
  WriteThroughLog log(clock, LogLimits{}, reports.Report());
  log.SetFolder(dir.Path() + "/missing/" + std::string(300, 'x'));
  EXPECT_FALSE(log.Create());
  EXPECT_FALSE(log.Create());
  ASSERT_EQ(reports.told.size(), 1u);
  EXPECT_FALSE(reports.told[0].first);
  EXPECT_EQ(reports.told[0].second.rfind("cannot create the log folder " + dir.Path() + "/missing/", 0), 0u);
  log.WriteLine(Text(0));  // no file: nothing, and nothing more told
  EXPECT_EQ(reports.told.size(), 1u);
}

// A store that cannot rename the file written now while `held` is set, as
// on Windows while another program holds it open.
class HeldFileStore : public FileLogStore {
 public:
  HeldFileStore(bool& held, std::string live) : held_(held), live_(std::move(live)) {}
  bool Rename(const std::string& from, const std::string& to) override {
    if (held_ && from == live_) return false;
    return FileLogStore::Rename(from, to);
  }

 private:
  bool& held_;
  std::string live_;
};

// The file written now that cannot be renamed is written on past its bound,
// told once; the older parts stay as they were until it can be renamed.
TEST_F(ThroughLogTest, AFileThatCannotBeRenamedKeepsTheOlderParts) {
  bool held = false;
  WriteThroughLog log(clock, LogLimits{4 * kLineBytes, 2}, reports.Report(),
                      std::make_unique<HeldFileStore>(held, Path()));
  log.SetFolder(dir.Path());
  ASSERT_TRUE(log.Create());
  for (int i = 0; i < 9; ++i) log.WriteLine(Text(i));
  const auto lines = [this](const char* suffix) { return SplitLog(Read(Path(suffix))).texts; };
  const auto texts = [](int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(Text(i));
    return out;
  };
  held = true;
  for (int i = 9; i < 17; ++i) log.WriteLine(Text(i));
  EXPECT_EQ(lines(".2.log"), texts(0, 4));
  EXPECT_EQ(lines(".1.log"), texts(4, 8));
  EXPECT_EQ(lines(".log"), texts(8, 17));
  ASSERT_EQ(reports.told.size(), 1u);
  EXPECT_FALSE(reports.told[0].first);
  EXPECT_EQ(reports.told[0].second.rfind("cannot rename the log file " + Path(), 0), 0u) << reports.told[0].second;
  held = false;
  log.WriteLine(Text(17));
  log.Close();
  EXPECT_EQ(lines(".2.log"), texts(4, 8));
  EXPECT_EQ(lines(".1.log"), texts(8, 17));
  EXPECT_EQ(lines(".log"), texts(17, 18));
  EXPECT_EQ(Files().size(), 3u) << "nothing left beside the parts";
  ASSERT_EQ(reports.told.size(), 2u);
  EXPECT_TRUE(reports.told[1].first);
}

TEST(ThroughLogPart, IsNumberedBeforeTheExtension) {
  EXPECT_EQ(WriteThroughLog::PartPath("/var/log/m2100d/COM1/vek_rt_v1.0_x.log", 1),
            "/var/log/m2100d/COM1/vek_rt_v1.0_x.1.log");
  EXPECT_EQ(WriteThroughLog::PartPath("a.log", 12), "a.12.log");
  EXPECT_EQ(WriteThroughLog::PartPath("a", 2), "a.2.log");
}

}  // namespace
