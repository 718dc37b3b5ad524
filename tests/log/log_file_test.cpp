// The log file: names, line format, buffering, and that an existing log is
// never emptied.
#include "log/log_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <clocale>

#include "tests/support/fixed_clock.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_dir.h"

namespace {

// 2013-06-07 09:05:03 UTC, a Friday.
constexpr std::time_t kFriday = 1370595903;

// Each test gets its own temporary working directory and a clock stopped at kFriday. CreateLogFile
// puts a file with a bare prefix in the working directory and names it from the clock, so a test
// can compare dir.Files() with an exact name.
class LogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The expected names and stamps are UTC. Without this, 09.05.03 would shift with the zone of
    // the machine, and tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    clock.now = kFriday;
  }

  // Gives the raw bytes: binary mode keeps the CR LF that the line format test compares. A file
  // that cannot be opened also reads as "", so the tests that expect "" take the path from
  // dir.Files(), which shows that the file exists.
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
    // A null name only asks for the current locale. The answer is copied into saved_ because the
    // next setlocale call may overwrite the string it points to.
    const char* old = std::setlocale(LC_ALL, nullptr);
    saved_ = old != nullptr ? old : "C";
    // setlocale returns null and changes nothing when the locale is not installed; Active() then
    // tells the test to stop.
    active_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  // The locale belongs to the whole process, so it is put back for the tests that run after this
  // one.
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
  for (int d = 0; d < 7; ++d) {
    // A day is 86400 seconds and UTC has no clock changes, so d = 1 is Saturday 8 June, again at
    // 09:05:03.
    const std::string text = LogFileTimeText(kFriday + d * 86400);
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
  // Moved on after the file was created, so the stamp must come from the time of writing: 09:05:03
  // plus 38 seconds is 09:05:41.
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
  // Read through a second stream while the log is still open, so it sees only what has left the
  // log's own buffer.
  EXPECT_EQ(ReadAll(path), "");
  std::fflush(log);
  EXPECT_EQ(ReadLogFile(path).texts, std::vector<std::string>{"[Oper]  TX_START"});
  CloseLogFile(&log);
}

TEST_F(LogFileTest, SecondFileInTheSameSecondKeepsTheFirstOnesLines) {
  std::FILE* log = nullptr;
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock));
  WriteLogLine(log, "first");
  CloseLogFile(&log);
  // The clock has not moved, so the name is the same, and the file must be opened for appending or
  // "first" would be lost.
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock));
  WriteLogLine(log, "second");
  CloseLogFile(&log);
  ASSERT_EQ(dir.Files().size(), 1u);
  const LogRead read = ReadLogFile(dir.Path() + "/" + dir.Files()[0]);
  EXPECT_TRUE(read.wellFormed);
  EXPECT_EQ(read.texts, (std::vector<std::string>{"first", "second"}));
}

TEST_F(LogFileTest, EmptyPrefixLeavesTheSlotAlone) {
  // An address that is only compared, never used as a stream. Unlike null, it shows whether a
  // failed call wrote to the slot.
  std::FILE* sentinel = reinterpret_cast<std::FILE*>(0x1);
  std::FILE* slot = sentinel;
  EXPECT_FALSE(CreateLogFile(&slot, ""));
  EXPECT_EQ(slot, sentinel);
  EXPECT_TRUE(dir.Files().empty());
}

TEST_F(LogFileTest, UnreadableWorkingDirectoryFailsAndLeavesTheSlotAlone) {
  TempWorkingDir gone;
  // With the current directory removed, getcwd has no path to give and fails.
  rmdir(gone.Path().c_str());
  std::FILE* slot = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CreateLogFile(&slot, LOG_FILE_PREFIX));
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("getcwd error.: ", 0), 0u);
  EXPECT_EQ(slot, nullptr);
}

// A file that cannot be opened is no log: the caller is told, so that the
// operator sees it, and the slot keeps what it held.
TEST_F(LogFileTest, AFileThatCannotBeOpenedFailsAndLeavesTheSlotAlone) {
  std::FILE* const sentinel = reinterpret_cast<std::FILE*>(0x1);
  std::FILE* slot = sentinel;
  testing::internal::CaptureStderr();
  // The leading slash does not make the prefix an absolute path: it is still joined to the working
  // directory, as the expected message shows.
  EXPECT_FALSE(CreateLogFile(&slot, "/no-such-folder/vek_rt_v1.0_", clock));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cannot create the log file " + dir.Path() + "/no-such-folder/vek_rt_v1.0_2013-06-07_[09.05.03]_Friday.log: "
            "No such file or directory\n");
  EXPECT_EQ(slot, sentinel);
}

TEST_F(LogFileTest, AFolderOfItsOwnIsMadeWhenTheFirstFileIsCreated) {
  const std::string folder = dir.Path() + "/state/VEK_RT_Com_M2100";
  LogFile log(clock);
  log.SetFolder(folder);
  EXPECT_EQ(log.Folder(), folder);
  ASSERT_TRUE(log.Create());
  log.WriteLine("[Oper]  TX_START");
  log.Close();
  EXPECT_EQ(ReadAll(folder + "/vek_rt_v1.0_2013-06-07_[09.05.03]_Friday.log"),
            "[Oper]  TX_START--[2013-06-07 09:05:03]\r\n");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits. A folder made with the common mode 0755 would fail here.
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the user's own";
  EXPECT_TRUE(std::vector<std::string>{"state"} == dir.Files()) << "nothing in the working directory";
}

TEST_F(LogFileTest, AFolderThatCannotBeMadeFailsTheCreation) {
  // A plain file where a parent folder is needed makes the creation fail with "Not a directory"
  // even for root, whom permission bits would not stop.
  std::FILE* file = std::fopen((dir.Path() + "/plain-file").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  LogFile log(clock);
  log.SetFolder(dir.Path() + "/plain-file/logs");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(log.Create());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cannot create the log folder " + dir.Path() + "/plain-file/logs: Not a directory\n");
  EXPECT_FALSE(log.IsOpen());
}

TEST_F(LogFileTest, WithoutAFolderOfItsOwnTheLogIsInTheWorkingDirectory) {
  LogFile log(clock);
  EXPECT_EQ(log.Folder(), dir.Path());
}

}  // namespace
