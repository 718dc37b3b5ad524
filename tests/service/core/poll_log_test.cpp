// The service's log holds a poll's lines until the poll has found something;
// the line failing in the middle of a poll closes the log, and the lines
// held by then must reach the file, not be dropped with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "service/core/poll_log.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Contents(const std::string& folder) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) all += line + "\n";
  }
  return all;
}

TEST(PollLog, HeldLinesReachTheFileWhenTheLogClosesMidPoll) {
  TempDir dir;
  PollLog log;
  log.SetFolder(dir.Path());
  ASSERT_TRUE(log.Create());
  log.WriteLine("[Oper]  before the poll");
  log.Hold();
  log.WriteLine("[Resp]  Get CrossPoint Succeed[5,2,3,4]");
  log.Close();  // the line failed: the console closes its log
  log.Release();  // the poll ends after it
  const std::string all = Contents(dir.Path());
  EXPECT_NE(all.find("before the poll"), std::string::npos) << all;
  EXPECT_NE(all.find("Get CrossPoint Succeed[5,2,3,4]"), std::string::npos) << all;
}

TEST(PollLog, APollThatFoundNothingLeavesNoLine) {
  TempDir dir;
  PollLog log;
  log.SetFolder(dir.Path());
  ASSERT_TRUE(log.Create());
  log.Hold();
  log.WriteLine("[Resp]  Get Bypass Status Succeed[0]");
  log.Discard();
  log.Close();
  EXPECT_EQ(Contents(dir.Path()), "");
}

// The service answers a client after its exchange; the exchange's lines
// must be in the file by then, not held in a buffer that a killed process
// takes with it.
TEST(PollLog, EveryLineIsInTheFileAsSoonAsItIsWritten) {
  TempDir dir;
  PollLog log;
  log.SetFolder(dir.Path());
  ASSERT_TRUE(log.Create());
  log.WriteLine("[Oper]  Set PST Channel[9]");
  log.WriteLine("[Resp]  Set Succeed.");
  const std::string all = Contents(dir.Path());
  EXPECT_NE(all.find("Set PST Channel[9]"), std::string::npos) << all;
  EXPECT_NE(all.find("Set Succeed."), std::string::npos) << all;
  log.Hold();
  log.WriteLine("[Resp]  Get CrossPoint Succeed[5,9,3,4]");
  log.Release();
  EXPECT_NE(Contents(dir.Path()).find("Get CrossPoint Succeed[5,9,3,4]"), std::string::npos);
  log.Close();
}

// The bound of the service's log: a file that reaches it becomes NAME.1.log.
TEST(PollLog, TheFileIsBoundedAsItsLimitsSay) {
  TempDir dir;
  PollLog log(LogLimits{1024, 1});
  log.SetFolder(dir.Path());
  ASSERT_TRUE(log.Create());
  for (int i = 0; i < 100; ++i) log.WriteLine("[Oper]  Set PST Channel[" + std::to_string(i) + "]");
  log.Close();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    ++files;
    EXPECT_LE(entry.file_size(), 1024u) << entry.path();
  }
  EXPECT_EQ(files, 2);
}

}  // namespace
