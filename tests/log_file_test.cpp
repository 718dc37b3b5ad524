// The log file: names, line format, buffering, and that an existing log is
// never emptied.
#include "log/log_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <clocale>

#include "tests/fixed_clock.h"
#include "tests/log_lines.h"
#include "tests/temp_dir.h"

namespace {

// 2013-06-07 09:05:03 UTC, a Friday.
constexpr std::time_t kFriday = 1370595903;

class LogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The expected names and stamps are literal, such as 09.05.03, so local time must equal UTC on
    // any machine; tzset makes the new TZ take effect.
    setenv("TZ", "UTC", 1);
    tzset();
    clock.now = kFriday;
  }

  // Opened in binary so that CR LF is compared byte for byte. A file that cannot be opened also
  // gives an empty string, so callers that expect "" take the path from the folder listing, which
  // shows that the file exists.
  std::string ReadAll(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string text;
    if (f == nullptr) return text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
  }

  TempWorkingDir dir;
  FixedClock clock;
};

TEST_F(LogFileTest, NameIsDirectoryPrefixCreationTimeAndExtension) {
  std::FILE* log = nullptr;
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock));
  ASSERT_NE(log, nullptr);
  CloseLogFile(&log);
  EXPECT_EQ(log, nullptr);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"vek_rt_v1.0_2013-06-07_[09.05.03]_Friday.log"});
}

// The window toolkit sets the process locale from the environment; the file
// name must keep its English weekday whatever that locale is.
class NonEnglishLocale {
 public:
  explicit NonEnglishLocale(const char* name) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the next setlocale call may overwrite the string that the query
    // returned.
    saved_ = old != nullptr ? old : "C";
    // A locale that is not installed gives null and leaves the current one in force, so restoring
    // in the destructor is harmless either way.
    active_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~NonEnglishLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool Active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

TEST_F(LogFileTest, WeekdayIsEnglishForEveryDayUnderAGermanLocale) {
  const NonEnglishLocale german("de_DE.UTF-8");
  ASSERT_TRUE(german.Active()) << "the de_DE.UTF-8 locale is not installed (Debian package locales-all)";
  // The locale is really in force: strftime names the day in German.
  std::tm friday{};
  ASSERT_TRUE(LocalTime(kFriday, friday));
  char name[32];
  ASSERT_GT(std::strftime(name, sizeof name, "%A", &friday), 0u);
  ASSERT_STREQ(name, "Freitag");

  const char* days[] = {"Friday", "Saturday", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday"};
  // Under UTC each day has exactly 86400 seconds, so every step moves on one weekday from Friday:
  // d = 2 gives Sunday.
  for (int d = 0; d < 7; ++d) {
    const std::string text = LogFileTimeText(kFriday + d * 86400);
    // The weekday is what follows the last underscore, as in "2013-06-07_[09.05.03]_Friday".
    EXPECT_EQ(text.substr(text.rfind('_') + 1), days[d]);
  }
  std::FILE* log = nullptr;
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock));
  CloseLogFile(&log);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"vek_rt_v1.0_2013-06-07_[09.05.03]_Friday.log"});
}

TEST_F(LogFileTest, LineIsTextThenStampThenCrLf) {
  std::FILE* log = nullptr;
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock));
  // Moved on after the file was created, so a stamp taken from the creation time, 09:05:03, would
  // fail the comparison.
  clock.now = kFriday + 38;  // 09:05:41
  EXPECT_TRUE(WriteLogLine(log, "[Resp]  Set Succeed.", clock));
  EXPECT_TRUE(WriteLogLine(log, "ends in a blank ", clock));
  CloseLogFile(&log);
  EXPECT_EQ(ReadAll(dir.Path() + "/" + dir.Files()[0]),
            "[Resp]  Set Succeed.--[2013-06-07 09:05:41]\r\nends in a blank --[2013-06-07 09:05:41]\r\n");
}

TEST_F(LogFileTest, NullStreamOrEmptyTextWritesNothing) {
  EXPECT_FALSE(WriteLogLine(nullptr, "[Oper]  TX_START"));
  std::FILE* log = nullptr;
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock));
  EXPECT_FALSE(WriteLogLine(log, ""));
  CloseLogFile(&log);
  EXPECT_EQ(ReadAll(dir.Path() + "/" + dir.Files()[0]), "");
}

TEST_F(LogFileTest, LinesAreBufferedUntilFlushed) {
  std::FILE* log = nullptr;
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock));
  WriteLogLine(log, "[Oper]  TX_START");
  const std::string path = dir.Path() + "/" + dir.Files()[0];
  // ReadAll opens a stream of its own and sees only what has reached the file, not the line still
  // in the buffer of log.
  EXPECT_EQ(ReadAll(path), "");
  std::fflush(log);
  EXPECT_EQ(ReadLogFile(path).texts, std::vector<std::string>{"[Oper]  TX_START"});
  CloseLogFile(&log);
}

// The clock stands still, so both calls make the same name; opening it by truncation would lose
// "first".
TEST_F(LogFileTest, SecondFileInTheSameSecondKeepsTheFirstOnesLines) {
  std::FILE* log = nullptr;
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock));
  WriteLogLine(log, "first");
  CloseLogFile(&log);
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock));
  WriteLogLine(log, "second");
  CloseLogFile(&log);
  ASSERT_EQ(dir.Files().size(), 1u);
  const LogRead read = ReadLogFile(dir.Path() + "/" + dir.Files()[0]);
  EXPECT_TRUE(read.wellFormed);
  EXPECT_EQ(read.texts, (std::vector<std::string>{"first", "second"}));
}

TEST_F(LogFileTest, EmptyPrefixLeavesTheSlotAlone) {
  // Never dereferenced, only compared: a non-null start value tells a slot left alone from one set
  // to null.
  std::FILE* sentinel = reinterpret_cast<std::FILE*>(0x1);
  std::FILE* slot = sentinel;
  EXPECT_FALSE(CreateLogFile(&slot, ""));
  EXPECT_EQ(slot, sentinel);
  EXPECT_TRUE(dir.Files().empty());
}

TEST_F(LogFileTest, UnreadableWorkingDirectoryFailsAndLeavesTheSlotAlone) {
  TempWorkingDir gone;
  // With the current folder removed, getcwd has no path to give and fails.
  rmdir(gone.Path().c_str());
  std::FILE* slot = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CreateLogFile(&slot, LOG_FILE_PREFIX));
  // rfind with position 0 matches only at the start, so the reason after the prefix is left open.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("getcwd error.: ", 0), 0u);
  EXPECT_EQ(slot, nullptr);
}

// Here the call returns true although no file was opened, and it overwrites the slot with null. A
// caller must therefore check the stream as well as the result.
TEST_F(LogFileTest, PrefixNamingAMissingFolderGivesANullStream) {
  std::FILE* slot = reinterpret_cast<std::FILE*>(0x1);
  EXPECT_TRUE(CreateLogFile(&slot, "/no-such-folder/vek_rt_v1.0_"));
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
