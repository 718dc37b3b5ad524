// The log file as every platform writes it (the Windows build runs this
// under wine): the name in the working directory, the line format with its
// CR LF written as they are, and an existing file appended to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "log/log_file.h"
#include "platform/console_text.h"
#include "tests/support/fixed_clock.h"

namespace {

namespace fs = std::filesystem;

class LogPortableTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("m2100-log-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
    clock_.now = 1370595903;  // 2013-06-07 09:05:03 UTC, a Friday
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  std::vector<fs::path> Files() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir_)) files.push_back(entry.path());
    return files;
  }

  static std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The local time the log must show, as the platform gives it.
  std::string Local(const char* format) const {
    std::tm local{};
    EXPECT_TRUE(LocalTime(clock_.now, local));
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
  }

  fs::path previous_;
  fs::path dir_;
  FixedClock clock_;
};

TEST_F(LogPortableTest, TheFileIsInTheWorkingDirectoryNamedByItsCreationTime) {
  std::FILE* log = nullptr;
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock_));
  ASSERT_NE(log, nullptr);
  CloseLogFile(&log);
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  static const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
  std::tm local{};
  ASSERT_TRUE(LocalTime(clock_.now, local));
  EXPECT_EQ(name, "vek_rt_v1.0_" + Local("%Y-%m-%d_[%H.%M.%S]_") + kWeekdays[local.tm_wday] + ".log");
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(vek_rt_v1\.0_\d{4}-\d\d-\d\d_\[\d\d\.\d\d\.\d\d\]_[A-Z][a-z]+day\.log)")))
      << name;
}

TEST_F(LogPortableTest, LinesEndInTheirStampAndCrLfWrittenAsTheyAre) {
  std::FILE* log = nullptr;
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock_));
  EXPECT_TRUE(WriteLogLine(log, "[Resp]  Set Succeed.", clock_));
  EXPECT_TRUE(WriteLogLine(log, "[Oper]  TX_START", clock_));
  CloseLogFile(&log);
  const std::string stamp = Local("--[%Y-%m-%d %H:%M:%S]");
  EXPECT_EQ(Content(Files()[0]), "[Resp]  Set Succeed." + stamp + "\r\n[Oper]  TX_START" + stamp + "\r\n");
}

TEST_F(LogPortableTest, AFileOfTheSameNameIsAppendedTo) {
  std::FILE* log = nullptr;
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock_));
  WriteLogLine(log, "first", clock_);
  CloseLogFile(&log);
  ASSERT_TRUE(CreateLogFile(&log, LOG_FILE_PREFIX, clock_));
  WriteLogLine(log, "second", clock_);
  CloseLogFile(&log);
  ASSERT_EQ(Files().size(), 1u);
  const std::string stamp = Local("--[%Y-%m-%d %H:%M:%S]");
  EXPECT_EQ(Content(Files()[0]), "first" + stamp + "\r\nsecond" + stamp + "\r\n");
}

// What reaches the console's standard error while it lives.
class ConsoleErrorsCapture {
 public:
  ConsoleErrorsCapture() : saved_(ConsoleErrors().rdbuf(text_.rdbuf())) {}
  ~ConsoleErrorsCapture() { ConsoleErrors().rdbuf(saved_); }
  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* saved_;
};

// A log that cannot be made names its path, a user's letters in it, on the
// console's own way out, which a Windows console shows in its characters.
TEST_F(LogPortableTest, AFailureIsToldOnTheConsoleErrorsWithItsPath) {
  const std::string dir = dir_.u8string();
  {
    const std::string plain = dir + "/Prüfung 测试";  // a file where the folder should be
    std::ofstream(fs::u8path(plain)) << "x";
    LogFile log(clock_);
    log.SetFolder(plain + "/logs");
    ConsoleErrorsCapture errors;
    EXPECT_FALSE(log.Create());
    EXPECT_EQ(errors.Text().rfind("cannot create the log folder " + plain + "/logs: ", 0), 0u) << errors.Text();
  }
  {
    const std::string missing = dir + "/日志 Prüfung";  // never made: a file of its own cannot be opened in it
    std::FILE* log = nullptr;
    ConsoleErrorsCapture errors;
    EXPECT_FALSE(CreateLogFile(&log, LOG_FILE_PREFIX, clock_, missing));
    EXPECT_EQ(errors.Text().rfind("cannot create the log file " + missing + LOG_FILE_PREFIX, 0), 0u) << errors.Text();
  }
}

}  // namespace
