// "Open Com", "Close Com", the enabling of the controls, and the log steps
// driven by the two timers.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/control_ids.h"
#include "console/log_folder.h"
#include "log/log_file.h"
#include "tests/support/fakes/fake_serial_platform.h"
#include "tests/support/fake_view.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/hex.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

// AllSwitched compares the length of this list with the size of the view's map, so an id listed
// twice would make it fail.
constexpr int kSwitched[] = {1001, 1000, 1013, 1014, 1002, 1003, 1008, 1009, 1010, 1011, 1015, 1016, 1017, 1018, 1012,
                             1019, 1020, 1021, 1024, 1028, 1029, 1022, 1030, 1031, 1032, 1033, 1025, 1026, 1027, 1006};

// Joins a Console to a fake port, a fake view and a settable clock, with logs going to a temporary
// working directory. The order of the members matters: dir comes first so that it outlives the log
// file, and console last so that it is destroyed before the objects it was given.
class ConsolePortTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // Friday 2013-06-07 09:05:03 UTC, the time in the expected file names; with TZ fixed they do
    // not depend on the machine.
    clock.now = 1370595903;
    // Any request is answered with the single byte 04, which the console shows as "Set Succeed."
    fake.responder = [](const Bytes&) { return Hex("04"); };
  }

  // A control the console has not touched is missing from the map and fails for either value; the
  // size check catches a control outside the list.
  bool AllSwitched(bool enabled) {
    for (int id : kSwitched) {
      auto it = view.enabled.find(id);
      if (it == view.enabled.end() || it->second != enabled) return false;
    }
    return view.enabled.size() == std::size(kSwitched);
  }

  LogRead FileLog(const std::string& name) { return ReadLogFile(dir.Path() + "/" + name); }

  TempWorkingDir dir;
  FakeSerialPlatform fake;
  FakeView view;
  FixedClock clock;
  LogFile logFile{clock};
  Console console{view, fake, &logFile};
};

// Selection 11 counts from zero and opens COM12. Timer 1 is the daily log rotation, 24 * 3600 *
// 1000 = 86400000 ms; timer 2 is the flush once a minute.
TEST_F(ConsolePortTest, OpenComUsesTheSelectionPlusOneAndStartsLogAndTimers) {
  view.comSelection = 11;
  console.OnOpenCom();
  EXPECT_EQ(fake.opened, Strings{"\\\\.\\COM12"});
  EXPECT_EQ(fake.line.baudRate, 38400u);
  EXPECT_TRUE(AllSwitched(true));
  EXPECT_EQ(view.messages, Strings{"打开串口成功！"});
  EXPECT_EQ(view.timers, (std::map<unsigned, unsigned>{{1, 86400000}, {2, 60000}}));
  ASSERT_TRUE(logFile.IsOpen());
  EXPECT_EQ(dir.Files(), Strings{"vek_rt_v1.0_2013-06-07_[09.05.03]_Friday.log"});
}

// No selection plus one comes to COM0, which is still tried and fails because the fake has COM1
// alone.
TEST_F(ConsolePortTest, NoComSelectionTriesDeviceZeroAndFails) {
  fake.devices = {"\\\\.\\COM1"};
  view.comSelection = NO_SELECTION;
  EXPECT_EQ(console.OnOpenCom(), Outcome::PortFailed);
  EXPECT_EQ(fake.calls.front(), "open \\\\.\\COM0");
  EXPECT_EQ(view.messages, Strings{"打开串口失败!"});
  EXPECT_TRUE(AllSwitched(false));
  EXPECT_FALSE(console.PortIsOpen());
  EXPECT_TRUE(view.timers.empty());
  EXPECT_TRUE(dir.Files().empty());
}

// The settings are applied after the port is open, and a refusal does not close it again; no log
// is started.
TEST_F(ConsolePortTest, RefusedLineSettingsLeaveTheDeviceOpenAndTheControlsOff) {
  fake.failSetLineSettings = true;
  console.OnOpenCom();
  EXPECT_EQ(view.messages, Strings{"设置串口波特率等工作参数失败!"});
  EXPECT_TRUE(console.PortIsOpen());
  EXPECT_TRUE(AllSwitched(false));
  EXPECT_FALSE(logFile.IsOpen());
}

// The rotation timer is removed but the flush timer keeps ticking, so a tick with no log open has
// to be harmless. Closing the log also writes out its buffered lines.
TEST_F(ConsolePortTest, CloseComClosesPortAndLogButLeavesTheFlushTimer) {
  console.OnOpenCom();
  console.OnTxStart();
  const std::string file = dir.Files()[0];
  view.messages.clear();
  console.OnCloseCom();
  EXPECT_FALSE(console.PortIsOpen());
  EXPECT_TRUE(AllSwitched(false));
  EXPECT_EQ(view.messages, Strings{"COM already Closed!"});
  EXPECT_FALSE(logFile.IsOpen());
  EXPECT_EQ(view.timers, (std::map<unsigned, unsigned>{{2, 60000}}));
  EXPECT_EQ(FileLog(file).texts, (Strings{"[Resp]  Set Succeed.", "[Oper]  TX_START"}));
  console.OnTimer(LOG_FLUSH_TIMER);  // finds nothing to flush
  console.OnTimer(7);                // other timers are ignored
  EXPECT_FALSE(logFile.IsOpen());
}

TEST_F(ConsolePortTest, ReopeningReplacesTheLogAndRestartsBothTimers) {
  console.OnOpenCom();
  console.OnTxStart();
  // Log names go down to the second; without this step the second log would get the first one's
  // name and the count of two would fail.
  clock.now += 5;
  console.OnOpenCom();
  EXPECT_EQ(view.timerCalls, (Strings{"set 1", "set 2", "set 1", "set 2"}));
  EXPECT_EQ(view.messages, (Strings{"打开串口成功！", "Set Succeed.", "打开串口成功！"}));
  EXPECT_EQ(dir.Files().size(), 2u);
  EXPECT_EQ(FileLog("vek_rt_v1.0_2013-06-07_[09.05.03]_Friday.log").texts.size(), 2u);
}

TEST_F(ConsolePortTest, FailedOpenLeavesAnEarlierLogOpen) {
  console.OnOpenCom();
  console.OnTxStart();
  fake.devices = {"\\\\.\\COM1"};
  // Selection 4 asks for COM5, which the fake no longer has. The clock moves as well, so that a
  // log opened by mistake would show up as a second file.
  view.comSelection = 4;
  clock.now += 5;
  console.OnOpenCom();
  EXPECT_TRUE(logFile.IsOpen());
  EXPECT_EQ(dir.Files().size(), 1u);
  EXPECT_EQ(view.timers.size(), 2u);
}

TEST_F(ConsolePortTest, LogCreationFailureIsShownAndTheOperationsRunWithoutLog) {
  TempWorkingDir gone;
  // With the working directory removed, no file can be created in it. Neither timer is started
  // then, yet the controls come on.
  rmdir(gone.Path().c_str());
  testing::internal::CaptureStderr();
  console.OnOpenCom();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(view.messages, (Strings{"Create Log File Error!", "打开串口成功！"}));
  EXPECT_TRUE(view.timers.empty());
  EXPECT_TRUE(AllSwitched(true));
  console.OnTxStart();
  EXPECT_EQ(view.messages.back(), "Set Succeed.");
}

// A log file that cannot be opened (here a folder holds its name) is
// reported, at "Open Com" and at a rotation, rather than losing every line
// in silence; the rotation timer keeps running and the next one tries again.
TEST_F(ConsolePortTest, ALogFileThatCannotBeOpenedIsShownAtOpenAndAtRotation) {
  ASSERT_EQ(mkdir((dir.Path() + "/vek_rt_v1.0_2013-06-07_[09.05.03]_Friday.log").c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  console.OnOpenCom();
  EXPECT_EQ(view.messages, (Strings{"Create Log File Error!", "打开串口成功！"}));
  EXPECT_TRUE(view.timers.empty());
  EXPECT_FALSE(logFile.IsOpen());

  // One second later the name is free, so this open gets a log that can be rotated.
  clock.now += 1;
  console.OnOpenCom();
  ASSERT_TRUE(logFile.IsOpen());
  // Takes the name the rotation will ask for, one day after 09:05:04.
  ASSERT_EQ(mkdir((dir.Path() + "/vek_rt_v1.0_2013-06-08_[09.05.04]_Saturday.log").c_str(), 0755), 0);
  clock.now += 86400;
  console.OnTimer(LOG_ROTATE_TIMER);
  EXPECT_EQ(view.messages.back(), "Create Log File Error!");
  EXPECT_FALSE(logFile.IsOpen());
  EXPECT_EQ(view.timers.count(LOG_ROTATE_TIMER), 1u);
  // On the following day the name is free, and the timer alone brings the log back without another
  // "Open Com".
  clock.now += 86400;
  console.OnTimer(LOG_ROTATE_TIMER);
  EXPECT_TRUE(logFile.IsOpen());
  testing::internal::GetCapturedStderr();
}

TEST_F(ConsolePortTest, LogFilesGoToTheFolderTheConsoleIsGiven) {
  const std::string folder = dir.Path() + "/logs/VEK_RT_Com_M2100";
  console.SetLogFolder(folder);
  EXPECT_EQ(console.LogFolder(), folder);
  console.OnOpenCom();
  EXPECT_EQ(view.messages, Strings{"打开串口成功！"});
  // The sole entry "logs" shows that the missing parent folder was made and that no log landed in
  // the working directory itself.
  EXPECT_EQ(dir.Files(), Strings{"logs"});
  EXPECT_EQ(access((folder + "/vek_rt_v1.0_2013-06-07_[09.05.03]_Friday.log").c_str(), F_OK), 0);
}

// "Open Log Folder" in either window: the folder is made, parents and all,
// before the file manager is asked to show it; a file in the way is the
// operator's message, with the system's reason.
TEST(LogFolder, IsMadeBeforeItIsShownOrSaysWhyNot) {
  TempDir dir;
  const std::string folder = dir.Path() + "/state/VEK_RT_Com_M2100";
  EXPECT_EQ(PrepareLogFolder(folder), "");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(PrepareLogFolder(folder), "");  // already there
  const std::string blocked = dir.Path() + "/file/VEK_RT_Com_M2100";
  // An ordinary file where a parent folder is needed gives the "Not a directory" reason.
  std::fclose(std::fopen((dir.Path() + "/file").c_str(), "w"));
  EXPECT_EQ(PrepareLogFolder(blocked), "Cannot open the log folder " + blocked + ": Not a directory");
}

TEST_F(ConsolePortTest, FlushTimerWritesBufferedLinesOut) {
  console.OnOpenCom();
  console.OnTxStart();
  const std::string file = dir.Files()[0];
  // Both lines are still buffered, so none can be read back from disk until the timer comes.
  EXPECT_TRUE(FileLog(file).texts.empty());
  console.OnTimer(LOG_FLUSH_TIMER);
  EXPECT_EQ(FileLog(file).texts.size(), 2u);
}

TEST_F(ConsolePortTest, RotationDuringAMessagePutsTheOperationLineInTheNewFile) {
  console.OnOpenCom();
  // Rotates the log inside OnTxStart, while its message is open. The response line is already in
  // the old log by then; the operation line is written after the message returns and goes to
  // whichever log is open at that moment.
  view.whileMessageOpen = [this](const std::string& text) {
    if (text == "Set Succeed.") {
      clock.now += 86400;
      console.OnTimer(LOG_ROTATE_TIMER);
    }
  };
  console.OnTxStart();
  // Writes the buffered operation line out so that it can be read back.
  logFile.Close();
  EXPECT_EQ(FileLog("vek_rt_v1.0_2013-06-07_[09.05.03]_Friday.log").texts, Strings{"[Resp]  Set Succeed."});
  EXPECT_EQ(FileLog("vek_rt_v1.0_2013-06-08_[09.05.03]_Saturday.log").texts, Strings{"[Oper]  TX_START"});
}

TEST_F(ConsolePortTest, FailedRotationClearsTheReferenceAndTheNextOneTriesAgain) {
  console.OnOpenCom();
  {
    // Serves as the working directory until the block ends; after that, logs go to dir again.
    TempWorkingDir gone;
    rmdir(gone.Path().c_str());
    testing::internal::CaptureStderr();
    console.OnTimer(LOG_ROTATE_TIMER);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(view.messages.back(), "Create Log File Error!");
    EXPECT_FALSE(logFile.IsOpen());
    console.OnTimer(LOG_FLUSH_TIMER);
  }
  // A new day gives a new name, so the two files are the first log and this one.
  clock.now += 86400;
  console.OnTimer(LOG_ROTATE_TIMER);
  EXPECT_TRUE(logFile.IsOpen());
  EXPECT_EQ(dir.Files().size(), 2u);
}

}  // namespace
