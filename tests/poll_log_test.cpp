// The service's log holds a poll's lines until the poll has found something;
// the line failing in the middle of a poll closes the log, and the lines
// held by then must reach the file, not be dropped with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "service/poll_log.h"
#include "tests/temp_dir.h"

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

}  // namespace
