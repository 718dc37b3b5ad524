// The names' rules and the names file: a round trip, a damaged file, a
// folder that cannot be written, and a file replaced whole.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "service/core/names.h"
#include "service/names_file.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the rules for a single name, then the file that keeps all names, on real files in a
// temporary folder. A NamesFile is given a path, Load fills a Names and returns a warning or an
// empty string, and Save writes a Names and reports failure through its error text. Load comes
// first in these tests, since it also settles the unique id that a later Save writes. Most checks
// open a second NamesFile on the same path, so that what they see comes from the disk and not from
// the first object's memory.
struct NameCase {
  const char* what;
  std::string name;
  bool good;
};

class NameRules : public ::testing::TestWithParam<NameCase> {};

// NameProblem returns a value only when something is wrong, so a good name is one without a value.
TEST_P(NameRules, AreUtf8OneTo32CharactersWithoutControls) {
  EXPECT_EQ(!NameProblem(GetParam().name).has_value(), GetParam().good) << GetParam().name;
}

// The lambda at the end makes each case's first field part of the test's name, so it must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, NameRules,
    ::testing::Values(NameCase{"OneLetter", "A", true}, NameCase{"Empty", "", false},
                      NameCase{"ThirtyTwoLetters", std::string(32, 'x'), true},
                      NameCase{"ThirtyThreeLetters", std::string(33, 'x'), false},
                      // 32 two-byte letters: 64 bytes, still 32 characters.
                      NameCase{"ThirtyTwoUmlauts", [] { std::string s; for (int i = 0; i < 32; ++i) s += "\xC3\xBC"; return s; }(), true},
                      NameCase{"ThirtyThreeUmlauts", [] { std::string s; for (int i = 0; i < 33; ++i) s += "\xC3\xBC"; return s; }(), false},
                      NameCase{"FourByteLetter", "Cam \xF0\x9F\x8E\xA5", true},
                      NameCase{"Tab", "Cam\t1", false}, NameCase{"LineFeed", "Cam\n", false},
                      NameCase{"Delete", "Cam\x7F", false}, NameCase{"C1Control", "Cam\xC2\x85", false},
                      NameCase{"LoneContinuation", "Cam\x80", false}, NameCase{"CutShort", "Cam\xE2\x82", false},
                      NameCase{"Overlong", "\xC0\xAF", false}, NameCase{"Surrogate", "\xED\xA0\x80", false},
                      NameCase{"PastUnicode", "\xF4\x90\x80\x80", false}, NameCase{"InnerBlanks", "Cam  5", true}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.what; });

// Differs from the defaults in a source, a destination and the presets, so a part lost on the way
// to the file shows up. The quotes inside the name need escaping in JSON, and 18 is the highest
// source a preset can name.
Names Sample() {
  Names names = DefaultNames();
  names.sources[4] = "Cam \xC3\xBC \"5\"";
  names.dests[2] = "Stage";
  names.presets.push_back(Preset{"Show", {1, 2, 3, 4}});
  names.presets.push_back(Preset{"Wide", {18, 17, 16, 15}});
  return names;
}

TEST(NamesFile, DefaultsAreTheSourcesNumberedAndTheDestinationsWords) {
  const Names names = DefaultNames();
  // Indexes start at 0 and the numbers shown at 1, so index 17 is "Source 18".
  EXPECT_EQ(names.sources[0], "Source 1");
  EXPECT_EQ(names.sources[17], "Source 18");
  EXPECT_EQ(names.dests[0], "PGM");
  EXPECT_EQ(names.dests[1], "PST");
  EXPECT_EQ(names.dests[2], "Aux 1");
  EXPECT_EQ(names.dests[3], "Aux 2");
}

TEST(NamesFile, WhatIsSavedIsLoadedWithTheSameUniqueId) {
  TempDir dir;
  const std::string path = dir.Path() + "/names.json";
  NamesFile first(path);
  Names loaded;
  ASSERT_EQ(first.Load(loaded), "");  // missing: made with the defaults
  ASSERT_EQ(first.UniqueId().size(), 12u);
  std::string error;
  ASSERT_TRUE(first.Save(Sample(), error)) << error;
  // A fresh object on the same path: the names and the id can reach it only through the file.
  NamesFile second(path);
  ASSERT_EQ(second.Load(loaded), "");
  EXPECT_TRUE(SameNames(loaded, Sample()));
  EXPECT_EQ(second.UniqueId(), first.UniqueId());
}

TEST(NamesFile, AMissingFileIsMadeAtOnceSoThatTheIdStays) {
  TempDir dir;
  // The folder in this path does not exist yet, so Load has to make it before the file.
  const std::string path = dir.Path() + "/folder/names.json";
  NamesFile file(path);
  Names loaded;
  ASSERT_EQ(file.Load(loaded), "");
  // No Save comes in between. Equal ids therefore show that the first Load wrote its id down;
  // otherwise each start would make up another one.
  NamesFile again(path);
  ASSERT_EQ(again.Load(loaded), "");
  EXPECT_EQ(again.UniqueId(), file.UniqueId());
}

struct DamageCase {
  const char* what;
  const char* text;
};

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, GivesTheDefaultsAWarningAndIsLeftAsItIs) {
  TempDir dir;
  const std::string path = dir.Path() + "/names.json";
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // Load reads it.
  std::ofstream(path) << GetParam().text;
  NamesFile file(path);
  // Starts out different from the defaults, so the comparison below proves that Load replaced the
  // contents.
  Names loaded = Sample();
  const std::string warning = file.Load(loaded);
  EXPECT_NE(warning.find("is damaged"), std::string::npos) << warning;
  EXPECT_TRUE(SameNames(loaded, DefaultNames()));
  EXPECT_EQ(file.UniqueId().size(), 12u);
  // Load only reads a damaged file. The operator's text stays as it was until a Save takes its
  // place.
  EXPECT_EQ(FileText(path), GetParam().text);
}

const std::string kGoodLabels =
    R"("labels":{"sources":["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17","18"],)"
    R"("dests":{"pgm":"P","pst":"S","aux1":"A","aux2":"B"}})";

// The cases run from text that does not parse to well-formed JSON that breaks one rule: a name of
// 33 characters where 32 are allowed, or a preset source of 19 where the highest is 18.
INSTANTIATE_TEST_SUITE_P(
    Names, DamagedFile,
    ::testing::Values(
        DamageCase{"NotJson", "{\"version\":1,"}, DamageCase{"NotAnObject", "[1,2]"},
        DamageCase{"WrongVersion", "{\"version\":2}"},
        DamageCase{"BadId", "{\"version\":1,\"unique_id\":\"XYZ\"}"},
        DamageCase{"SeventeenSources",
                   "{\"version\":1,\"unique_id\":\"0123456789ab\",\"labels\":{\"sources\":[\"a\"],\"dests\":{}},"
                   "\"presets\":[]}"},
        DamageCase{"ANameTooLong", "{\"version\":1,\"unique_id\":\"0123456789ab\",\"labels\":{\"sources\":["
                                   "\"123456789012345678901234567890123\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\","
                                   "\"9\",\"10\",\"11\",\"12\",\"13\",\"14\",\"15\",\"16\",\"17\",\"18\"],"
                                   "\"dests\":{\"pgm\":\"P\",\"pst\":\"S\",\"aux1\":\"A\",\"aux2\":\"B\"}},"
                                   "\"presets\":[]}"},
        DamageCase{"APresetSourceOutOfRange",
                   "{\"version\":1,\"unique_id\":\"0123456789ab\",\"labels\":{\"sources\":[\"1\",\"2\",\"3\",\"4\","
                   "\"5\",\"6\",\"7\",\"8\",\"9\",\"10\",\"11\",\"12\",\"13\",\"14\",\"15\",\"16\",\"17\",\"18\"],"
                   "\"dests\":{\"pgm\":\"P\",\"pst\":\"S\",\"aux1\":\"A\",\"aux2\":\"B\"}},"
                   "\"presets\":[{\"name\":\"X\",\"crosspoints\":{\"pgm\":19,\"pst\":1,\"aux1\":1,\"aux2\":1}}]}"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.what; });

TEST(NamesFile, ADamagedFileIsKeptBesideWhenAChangeReplacesIt) {
  TempDir dir;
  const std::string path = dir.Path() + "/names.json";
  const std::string damaged = "{\"version\":1,\"labels\":";
  std::ofstream(path) << damaged;
  NamesFile file(path);
  Names loaded;
  // The warning already names the path where the old text will be kept, before anything has been
  // moved.
  EXPECT_NE(file.Load(loaded).find(path + ".damaged"), std::string::npos);
  std::string error;
  // The first Save after a damaged Load moves the old file aside and then writes the new one.
  ASSERT_TRUE(file.Save(Sample(), error)) << error;
  EXPECT_EQ(FileText(path + ".damaged"), damaged);
  NamesFile again(path);
  ASSERT_EQ(again.Load(loaded), "");
  EXPECT_TRUE(SameNames(loaded, Sample()));
}

// A file far past any names file (64 presets of 32-character names are a
// few dozen KiB) is not read in: a file that fills the disk fills no
// memory. It is damaged, and moved aside whole by the first change.
TEST(NamesFile, AFileOfMoreThanAMebibyteIsDamagedUnreadAndMovedAsideWhole) {
  TempDir dir;
  const std::string path = dir.Path() + "/names.json";
  std::string padded = NamesFileText(Sample(), "0123456789ab");
  // JSON allows blanks after its end, so this text would be valid if it were read. Its size alone
  // makes it damaged.
  padded.append(std::size_t{1} << 20, ' ');
  std::ofstream(path) << padded;
  NamesFile file(path);
  Names loaded;
  const std::string warning = file.Load(loaded);
  EXPECT_NE(warning.find("is damaged"), std::string::npos) << warning;
  EXPECT_NE(warning.find(path + ".damaged"), std::string::npos) << warning;
  EXPECT_TRUE(SameNames(loaded, DefaultNames()));
  std::string error;
  ASSERT_TRUE(file.Save(Sample(), error)) << error;
  // The comparison covers all of the text, so a copy cut off at the size limit would fail here.
  EXPECT_EQ(FileText(path + ".damaged"), padded);
  NamesFile again(path);
  ASSERT_EQ(again.Load(loaded), "");
  EXPECT_TRUE(SameNames(loaded, Sample()));
}

TEST(NamesFile, ADamagedFilesReadableIdIsKept) {
  TempDir dir;
  const std::string path = dir.Path() + "/names.json";
  // The labels and presets are missing, which makes the file damaged, but its id is well formed
  // and is taken over.
  std::ofstream(path) << "{\"version\":1,\"unique_id\":\"0123456789ab\"}";
  NamesFile file(path);
  Names loaded;
  EXPECT_NE(file.Load(loaded), "");
  EXPECT_EQ(file.UniqueId(), "0123456789ab");
}

TEST(NamesFile, AFailedWriteLeavesTheOldFileAndSaysWhy) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a folder without write permission";
  TempDir dir;
  const std::string folder = dir.Path() + "/kept";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/names.json";
  NamesFile file(path);
  Names loaded;
  ASSERT_EQ(file.Load(loaded), "");
  const std::string before = FileText(path);
  // Making or renaming a file needs write permission on its folder. The names file itself keeps
  // its own permissions, so it is the folder that stops the Save.
  ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
  std::string error;
  EXPECT_FALSE(file.Save(Sample(), error));
  // Given back before the checks, because the files inside cannot be removed without it.
  chmod(folder.c_str(), 0700);
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(FileText(path), before);
}

TEST(NamesFile, AFolderThatCannotBeMadeIsAWarningAndAFailedSave) {
  TempDir dir;
  // A plain file stands where the folder should be. No folder can be made there, even by root, so
  // this test needs no skip.
  std::ofstream(dir.Path() + "/plain") << "a file, not a folder";
  const std::string path = dir.Path() + "/plain/names.json";
  NamesFile file(path);
  Names loaded;
  EXPECT_NE(file.Load(loaded).find("cannot make the names file"), std::string::npos);
  EXPECT_TRUE(SameNames(loaded, DefaultNames()));
  std::string error;
  EXPECT_FALSE(file.Save(Sample(), error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST(NamesFile, ASaveReplacesTheFileWholeAndLeavesNothingBeside) {
  TempDir dir;
  const std::string path = dir.Path() + "/names.json";
  NamesFile file(path);
  Names loaded;
  ASSERT_EQ(file.Load(loaded), "");
  // The inode number is noted before and after the Save, to tell a replaced file from one
  // rewritten in place.
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  std::string error;
  ASSERT_TRUE(file.Save(Sample(), error)) << error;
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // Renamed over it: another file in its place, not the old one rewritten.
  EXPECT_NE(after.st_ino, before.st_ino);
  int entries = 0;
  // Names that begin with a dot are not counted, "." and ".." among them. If the folder cannot be
  // opened the count stays 0 and the check below fails.
  if (DIR* folder = opendir(dir.Path().c_str())) {
    while (const dirent* entry = readdir(folder)) entries += entry->d_name[0] == '.' ? 0 : 1;
    closedir(folder);
  }
  EXPECT_EQ(entries, 1);
}

TEST(NamesFile, APortIsMadeSafeForAFileName) {
  EXPECT_EQ(SafeFileWord("/dev/ttyUSB0"), "_dev_ttyUSB0");
  EXPECT_EQ(SafeFileWord("COM3"), "COM3");
  EXPECT_EQ(SafeFileWord("tcp:10.0.0.5:4001"), "tcp_10_0_0_5_4001");
}

}  // namespace
