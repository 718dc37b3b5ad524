// What the programs take from the system on POSIX: stops counted once
// however often one is told, and reports that replace their file whole, or
// are written as they stand where the path is no plain file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/replacement_file.h"
#include "platform/stop_signals.h"
#include "platform/system_text.h"
#include "tests/support/temp_dir.h"

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One Ctrl+C reaches a program twice when a parent passes it on as well
// (`timeout`, a shell); a closed terminal's hang-up comes twice too. Each
// counts once; a stop asked for again later counts again, a hang-up never.
TEST(StopSignals, OneStopToldTwiceCountsOnce) {
  CatchStopSignals();
  ASSERT_EQ(StopSignalCount(), 0);
  raise(SIGINT);
  raise(SIGINT);
  EXPECT_EQ(StopSignalCount(), 1);
  EXPECT_EQ(StopSignal(), SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  raise(SIGHUP);
  EXPECT_EQ(StopSignalCount(), 1);
  raise(SIGTERM);
  EXPECT_EQ(StopSignalCount(), 2);
  // Waits go on through the stops held off, and end at the next.
  HoldOffStops(2);
  errno = EINTR;
  EXPECT_TRUE(RetryAfterInterrupt());
  HoldOffStops(1);
  errno = EINTR;
  EXPECT_FALSE(RetryAfterInterrupt());
}

class Replacement : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir.Path() + "/" + name; }
  // The folder's names, sorted.
  std::string Names() const {
    std::string names;
    for (const auto& entry : {"a", "b", "link", "r.json", "fifo"}) {
      struct stat st {};
      if (lstat(Path(entry).c_str(), &st) == 0) names += std::string(names.empty() ? "" : " ") + entry;
    }
    return names;
  }
  TempDir dir;
};

TEST_F(Replacement, TheTargetChangesWholeAtTheCommitAndNotBefore) {
  std::ofstream(Path("r.json")) << "earlier";
  chmod(Path("r.json").c_str(), 0640);
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open(Path("r.json"))) << file.Error();
    ASSERT_TRUE(file.Write("new"));
    EXPECT_EQ(FileText(Path("r.json")), "earlier");
    ASSERT_TRUE(file.Commit()) << file.Error();
  }
  EXPECT_EQ(FileText(Path("r.json")), "new");
  struct stat st {};
  ASSERT_EQ(stat(Path("r.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the mode of the file it replaced
  {
    ReplacementFile dropped;  // never committed: the target stays, nothing beside it
    ASSERT_TRUE(dropped.Open(Path("r.json")));
    ASSERT_TRUE(dropped.Write("lost"));
  }
  EXPECT_EQ(FileText(Path("r.json")), "new");
  EXPECT_EQ(Names(), "r.json");
}

// A link, also one to a file not there yet, is kept, and its target written.
TEST_F(Replacement, ALinkIsKeptAndItsTargetReplaced) {
  for (const bool targetExists : {true, false}) {
    unlink(Path("a").c_str());
    unlink(Path("link").c_str());
    if (targetExists) std::ofstream(Path("a")) << "old";
    ASSERT_EQ(symlink("a", Path("link").c_str()), 0);
    ReplacementFile file;
    ASSERT_TRUE(file.Open(Path("link"))) << file.Error();
    ASSERT_TRUE(file.Write("new") && file.Commit()) << file.Error();
    struct stat st {};
    ASSERT_EQ(lstat(Path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << targetExists;
    EXPECT_EQ(FileText(Path("a")), "new") << targetExists;
    EXPECT_EQ(Names(), "a link");
  }
}

// What is no plain file is written as it stands: a FIFO's reader gets the
// text, /dev/null stays the device; a folder is refused at the open, not
// after the run.
TEST_F(Replacement, WhatIsNoPlainFileIsWrittenAsItStands) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const int reader = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open(Path("fifo"))) << file.Error();
    ASSERT_TRUE(file.Write("through") && file.Commit()) << file.Error();
  }
  char buffer[16] = "";
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(buffer, 7), "through");
  close(reader);
  struct stat st {};
  ASSERT_EQ(lstat(Path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A FIFO nobody reads fails at once rather than waiting for ever.
  ReplacementFile unread;
  EXPECT_FALSE(unread.Open(Path("fifo")));

  ReplacementFile null;
  ASSERT_TRUE(null.Open("/dev/null")) << null.Error();
  ASSERT_TRUE(null.Write("x") && null.Commit());
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  ReplacementFile folder;
  EXPECT_FALSE(folder.Open(dir.Path()));
  EXPECT_EQ(folder.Error(), "Is a directory");
}

}  // namespace

namespace {

// A token's or a log's folder is the user's alone; a settings folder is
// everyone's to read, whatever the umask takes away.
TEST(MakeFolders, EachFolderMadeHasTheModeItsAccessSays) {
  struct Case {
    FolderAccess access;
    mode_t umaskBits;
    mode_t mode;
  };
  for (const Case& c : {Case{FolderAccess::kPrivate, 022, 0700}, Case{FolderAccess::kPrivate, 077, 0700},
                        Case{FolderAccess::kShared, 022, 0755}, Case{FolderAccess::kShared, 077, 0755},
                        Case{FolderAccess::kShared, 027, 0755}}) {
    TempDir dir;
    const std::string top = dir.Path() + "/etc", folder = top + "/VEK_RT_Com_M2100";
    const mode_t saved = umask(c.umaskBits);
    std::string error;
    std::vector<std::string> made;
    const bool ok = MakeFolders(folder, error, &made, c.access);
    umask(saved);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(made, (std::vector<std::string>{top, folder}));
    for (const std::string& path : made) {
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, c.mode) << path << " under umask " << std::oct << c.umaskBits;
    }
  }
}

// One that was there stays as it was.
TEST(MakeFolders, AFolderThatIsThereKeepsItsMode) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0750), 0);
  std::string error;
  ASSERT_TRUE(MakeFolders(dir.Path(), error, nullptr, FolderAccess::kShared)) << error;
  struct stat st {};
  ASSERT_EQ(stat(dir.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

}  // namespace
