// `m2100ctl check` against the simulator, without faults and with each of
// them: the table, the exit status, and the JSON and JUnit files as a script
// and a CI server read them (Python's json module, Debian's junitparser).
// Also: the switcher put back after --write, after a SIGINT too; the
// report's figures and its XML on hostile text.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "cli/check_report.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

using Strings = std::vector<std::string>;

// Debian's interpreter, which has the Debian modules, whatever `python3`
// on the PATH is.
constexpr char kPython[] = "/usr/bin/python3";

// What a reader made of a report: check name -> "RESULT<TAB>rest".
struct ReadReport {
  std::string header;
  std::map<std::string, Strings> rows;
  std::string error;
};

ReadReport ReadWith(const char* kind, const std::string& file) {
  ReadReport read;
  const ProcessResult r = RunProcess(kPython, {M2100_REPORT_READER, kind, file});
  if (r.status != 0) {
    read.error = r.err;
    return read;
  }
  for (const auto& line : Lines(r.out)) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    if (fields.empty()) continue;
    if (fields[0] == "suite" || fields[0] == "report") {
      read.header = line;
    } else {
      read.rows[fields[0]] = Strings(fields.begin() + 1, fields.end());
    }
  }
  return read;
}

// The table's row for `name`: its result word and the whole line.
// Whether `text` holds one of the '|'-separated `details`.
bool SaysOneOf(const std::string& text, const std::string& details) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t bar = details.find('|', at);
    if (text.find(details.substr(at, bar - at)) != std::string::npos) return true;
    if (bar == std::string::npos) return false;
    at = bar + 1;
  }
}

std::pair<std::string, std::string> TableRow(const std::string& out, const std::string& name) {
  for (const auto& line : Lines(out)) {
    if (line.rfind(name + "  ", 0) != 0) continue;
    std::stringstream in(line.substr(name.size()));
    std::string word;
    in >> word;
    return {word, line};
  }
  return {"", ""};
}

struct FaultCase {
  const char* name;
  Strings simArgs;
  bool write;
  int status;
  const char* check;     // the row that shows the fault
  const char* result;    // its result word in the table: PASS, FAIL, NOTE
  const char* detail;    // what its detail (and the JUnit failure) says; "A|B": either
  const char* junit;     // pass, failure or skipped
  const char* notRun;    // a row the fault keeps from running, or ""
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class CheckAgainstSimulator : public testing::TestWithParam<FaultCase> {};

TEST_P(CheckAgainstSimulator, ReportsInTheTableJsonAndJunit) {
  const FaultCase& c = GetParam();
  SimProcess sim;
  Strings simArgs = c.simArgs;
  simArgs.insert(simArgs.begin(), {"--baud", "0"});
  ASSERT_TRUE(sim.Start(simArgs)) << sim.Error();
  TempWorkingDir dir;
  const std::string json = dir.Path() + "/check.json", junit = dir.Path() + "/check.xml";
  Strings args = {"--no-log", "--port", "com1", "check", "--repeat", "2", "--json", json, "--junit", junit};
  if (c.write) args.push_back("--write");
  const ProcessResult r = RunProcess(M2100_CTL_PATH, args, {"M2100_COM1=" + sim.Device()});
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  // Progress goes to a terminal only.
  EXPECT_EQ(r.err, "");

  const auto [word, line] = TableRow(r.out, c.check);
  EXPECT_EQ(word, c.result) << r.out;
  EXPECT_TRUE(SaysOneOf(line, c.detail)) << line;
  if (*c.notRun != '\0') {
    EXPECT_EQ(TableRow(r.out, c.notRun).first, "SKIP") << r.out;
  }

  const ReadReport fromJson = ReadWith("json", json);
  ASSERT_EQ(fromJson.error, "");
  EXPECT_EQ(fromJson.header.find(c.status == 0 ? "passed=true" : "passed=false") != std::string::npos, true)
      << fromJson.header;
  ASSERT_EQ(fromJson.rows.count(c.check), 1u);
  EXPECT_EQ(fromJson.rows.at(c.check)[0], c.result);

  const ReadReport fromJunit = ReadWith("junit", junit);
  ASSERT_EQ(fromJunit.error, "");
  ASSERT_EQ(fromJunit.rows.count(c.check), 1u);
  const Strings& junitRow = fromJunit.rows.at(c.check);
  EXPECT_EQ(junitRow[0], c.junit);
  if (std::string(c.junit) == "failure") {
    ASSERT_GE(junitRow.size(), 3u);
    EXPECT_TRUE(SaysOneOf(junitRow[2], c.detail)) << junitRow[2];
  }
  // The same checks in all three.
  EXPECT_EQ(fromJson.rows.size(), fromJunit.rows.size());
  if (c.status == 0) {
    EXPECT_NE(fromJunit.header.find("failures=0"), std::string::npos) << fromJunit.header;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CheckAgainstSimulator,
    testing::Values(
        FaultCase{"ReadOnly", {}, false, 0, "Get All", "PASS", "", "pass", ""},
        FaultCase{"AgreementHolds", {"--sources", "18", "1", "12", "7"}, false, 0, "Agreement", "PASS", "", "pass",
                  ""},
        FaultCase{"WriteFindsTheLockedSetRefused", {}, true, 0, "Set on a locked PGM", "NOTE",
                  "refused (NAK); PGM unchanged (2 of 2)", "pass", ""},
        FaultCase{"WriteRestores", {"--sources", "9", "10", "11", "12", "--bypass", "1"}, true, 0, "State restored",
                  "PASS", "", "pass", ""},
        FaultCase{"Silent", {"--fault", "silent"}, false, 1, "Get All", "FAIL", "no reply within 5 s", "failure",
                  "PGM Get"},
        FaultCase{"Nak", {"--fault", "nak"}, true, 1, "PGM Set", "FAIL", "refused (NAK) (2 of 2)", "failure", ""},
        FaultCase{"Corrupt", {"--fault", "corrupt"}, false, 1, "PGM Get", "FAIL",
                  "checksum EA, should be E9: 02 87 03 85 06 00 01 01 00 EA", "failure", ""},
        FaultCase{"Short", {"--fault", "short"}, false, 1, "Get All", "FAIL", "short: 24 of 25 bytes", "failure",
                  "Bypass Get"},
        FaultCase{"Extra", {"--fault", "extra"}, false, 1, "Bypass Get", "FAIL",
                  "2 bytes after the reply: FF FF (2 of 2)", "failure", ""},
        FaultCase{"Delay", {"--fault", "delay=80"}, false, 1, "PGM Get", "FAIL", "over the wire time (limit 50 ms)",
                  "failure", ""},
        // The hang-up fails the next exchange at its write or at its read,
        // whichever reaches the closed line first.
        FaultCase{"HangupAfter", {"--fault", "hangup-after=3"}, false, 1, "Aux1 Get", "FAIL",
                  "no reply: the line failed|not written: ",
                  "failure", "ATT Mode Get"},
        FaultCase{"Stuck", {"--fault", "stuck"}, true, 1, "Aux2 Set", "FAIL", "read back Aux2 4 where", "failure",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The simulator's state as m2100ctl reads it: the final state line.
std::string SimState(const SimProcess& sim) {
  const ProcessResult r = RunProcess(M2100_CTL_PATH, {"--no-log", "--port", sim.Device(), "get-all", "get-bypass",
                                                      "get-dest-locks"});
  const Strings lines = Lines(r.out);
  return lines.empty() ? r.err : lines.back();
}

class CheckWrite : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Start({"--sources", "5", "6", "7", "8", "--bypass", "1"})) << sim.Error();
    // A lock the check must lift to set PST, and put back.
    const ProcessResult r =
        RunProcess(M2100_CTL_PATH, {"--no-log", "--port", sim.Device(), "--pst-lock", "yes", "set-pst-lock"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    before = SimState(sim);
    ASSERT_NE(before.find("pgm=5 pst=6 aux1=7 aux2=8 bypass=Yes pgm-lock=No pst-lock=Yes"), std::string::npos)
        << before;
  }

  SimProcess sim;
  std::string before;
};

TEST_F(CheckWrite, PutsTheSwitcherBackAsItFoundIt) {
  const ProcessResult r =
      RunProcess(M2100_CTL_PATH, {"--no-log", "--port", sim.Device(), "check", "--write", "--repeat", "3"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("state put back as found: PGM 5, PST 6, Aux1 7, Aux2 8, bypass on, locks PST"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(SimState(sim), before);
}

// Everything the files of a folder hold: a report is written to a new file
// beside its path until the run ends.
std::string FolderText(const std::string& folder) {
  std::string text;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return text;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_type == DT_DIR) continue;
    std::ifstream in(folder + "/" + entry->d_name, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  closedir(dir);
  return text;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits (up to 30 s) until the folder's files hold `count` of `text`.
bool AwaitInFolder(const std::string& folder, const std::string& text, int count = 1) {
  for (int i = 0; i < 6000; ++i) {
    const std::string all = FolderText(folder);
    int found = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
    if (found >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(CheckWrite, PutsTheSwitcherBackAfterSigintMidRun) {
  TempWorkingDir dir;
  const std::string csv = dir.Path() + "/traffic.csv";
  SpawnedProcess check(M2100_CTL_PATH, {"--no-log", "--traffic-csv", csv, "--port", sim.Device(), "check",
                                        "--write", "--repeat", "50"});
  ASSERT_EQ(check.StartError(), "");
  // Stop it once the sets have changed the switcher: after its first TAKE ALL.
  ASSERT_TRUE(AwaitInFolder(dir.Path(), ",TAKE ALL,")) << "no TAKE ALL within 30 s";
  kill(check.Pid(), SIGINT);
  const ProcessResult r = check.Finish();
  EXPECT_EQ(r.status, 128 + SIGINT) << r.out << r.err;
  EXPECT_NE(r.out.find("stopped by signal 2"), std::string::npos) << r.out;
  EXPECT_EQ(TableRow(r.out, "State restored").first, "PASS") << r.out;
  EXPECT_EQ(SimState(sim), before);
  // The traffic file is whole, and nothing else is left beside it.
  EXPECT_NE(FileText(csv).find(",TAKE ALL,"), std::string::npos);
  EXPECT_EQ(FolderText(dir.Path()), FileText(csv));
}

// The first stop can come anywhere, the quiet before the restore and the
// restore included: only a second one ends the restore. Here it comes as
// the pass's last exchange ends, in the quiet before the restore.
TEST_F(CheckWrite, AFirstSigintInTheQuietBeforeTheRestoreDoesNotEndIt) {
  TempWorkingDir dir;
  const std::string rows = dir.Path() + "/rows";
  // The traffic rows to a file the test watches as they come.
  SpawnedProcess check("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>\"$M2100_ROWS\"", M2100_CTL_PATH, "--no-log",
                                   "--traffic", "--port", sim.Device(), "check", "--write", "--repeat", "1"},
                       SpawnOptions{{"M2100_ROWS=" + rows}, {}, false, false});
  ASSERT_EQ(check.StartError(), "");
  // The pass ends with its second Cancel All Lock and that one's read back.
  const auto passEnded = [&rows] {
    const std::string text = FileText(rows);
    const std::size_t first = text.find("\tCancel All Lock\t");
    const std::size_t second = first == std::string::npos ? first : text.find("\tCancel All Lock\t", first + 1);
    return second != std::string::npos && text.find("traffic: ", second) != std::string::npos;
  };
  for (int i = 0; i < 6000 && !passEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(passEnded()) << FileText(rows);
  kill(check.Pid(), SIGINT);
  const ProcessResult r = check.Finish();
  EXPECT_EQ(r.status, 128 + SIGINT) << r.out << FolderText(dir.Path());
  EXPECT_EQ(TableRow(r.out, "State restored").first, "PASS") << r.out;
  EXPECT_EQ(SimState(sim), before);
}

// Ctrl+C on a terminal reaches the whole process group: `timeout` passes
// it on to the check as well, which so hears it twice. That is one stop:
// the switcher is put back.
TEST_F(CheckWrite, OneCtrlCToldTwiceIsOneStop) {
  TempWorkingDir dir;
  const std::string csv = dir.Path() + "/traffic.csv";
  SpawnedProcess check("/usr/bin/setsid", {"/usr/bin/timeout", "60", M2100_CTL_PATH, "--no-log", "--traffic-csv",
                                           csv, "--port", sim.Device(), "check", "--write", "--repeat", "50"});
  ASSERT_EQ(check.StartError(), "");
  ASSERT_TRUE(AwaitInFolder(dir.Path(), ",TAKE ALL,")) << "no TAKE ALL within 30 s";
  // The group setsid made, with timeout and the check in it, as a terminal would.
  kill(-check.Pid(), SIGINT);
  const ProcessResult r = check.Finish();
  EXPECT_EQ(r.status, 128 + SIGINT) << r.out << r.err;
  EXPECT_EQ(TableRow(r.out, "State restored").first, "PASS") << r.out;
  EXPECT_EQ(SimState(sim), before);
}

// A program started without its standard error (`2>&-`) must not take the
// next file it opens for it: the report stays a report.
TEST_F(CheckWrite, AClosedStandardErrorIsNotTakenForAReport) {
  TempWorkingDir dir;
  const std::string json = dir.Path() + "/r.json";
  const ProcessResult r = RunProcess("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&-", M2100_CTL_PATH, "--no-log",
                                                 "--traffic", "--port", sim.Device(), "check", "--repeat", "1",
                                                 "--json", json});
  EXPECT_EQ(r.status, 0) << r.out;
  const ReadReport read = ReadWith("json", json);
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.rows.count("Get All"), 1u);
}

// A reader that goes away (`| head`) takes the output, not the run: the
// switcher is still put back and the reports written.
TEST_F(CheckWrite, AReaderThatGoesAwayDoesNotEndTheRun) {
  TempWorkingDir dir;
  const std::string json = dir.Path() + "/r.json";
  const ProcessResult r = RunProcess(
      "/bin/bash", {"-c", "\"$0\" \"$@\" 2>&1 | head -c 200 >/dev/null; echo \"status=${PIPESTATUS[0]}\"",
                    M2100_CTL_PATH, "--no-log", "--traffic", "--port", sim.Device(), "check", "--write", "--repeat",
                    "5", "--json", json});
  EXPECT_EQ(r.out, "status=1\n") << r.err;
  EXPECT_EQ(SimState(sim), before);
  const ReadReport read = ReadWith("json", json);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.rows.count("State restored"), 1u);
  EXPECT_EQ(read.rows.at("State restored")[0], "PASS");
}

// A run that cannot start leaves an earlier report as it was, and no new
// file beside it.
TEST(CheckCommand, AReportIsReplacedOnlyByAWholeOne) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0"})) << sim.Error();
  TempWorkingDir dir;
  const std::string json = dir.Path() + "/r.json";
  std::ofstream(json) << "the last run's report";
  const ProcessResult failed = RunProcess(
      M2100_CTL_PATH, {"--no-log", "--traffic-csv", "/nonexistent-folder/t.csv", "--port", sim.Device(), "check",
                       "--repeat", "1", "--json", json});
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
  EXPECT_EQ(FolderText(dir.Path()), "the last run's report");

  // A report path that is a symbolic link keeps the link, and replaces its target.
  const std::string target = dir.Path() + "/target.json", link = dir.Path() + "/link.json";
  std::ofstream(target) << "old";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const ProcessResult r =
      RunProcess(M2100_CTL_PATH, {"--no-log", "--port", sim.Device(), "check", "--repeat", "1", "--json", link});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  char buffer[512] = "";
  EXPECT_GT(readlink(link.c_str(), buffer, sizeof buffer - 1), 0);
  EXPECT_EQ(ReadWith("json", target).error, "");
}

TEST(CheckCommand, TwoReportsNamingOneFileIsAUsageError) {
  TempWorkingDir dir;
  const std::string a = dir.Path() + "/a.out", port = dir.Path() + "/no-such-device";
  const std::vector<Strings> cases = {
      {"--port", port, "check", "--json", a, "--junit", a},
      {"--port", port, "check", "--json", a, "--junit", dir.Path() + "/./sub/../a.out"},
      {"--traffic-csv", a, "--port", port, "check", "--junit", a},
  };
  for (const auto& args : cases) {
    const ProcessResult r = RunProcess(M2100_CTL_PATH, args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("name the same file"), std::string::npos) << r.err;
  }
}

TEST(CheckCommand, UsageErrorsExitWith2) {
  const std::vector<Strings> cases = {{"--port", "COM1", "check", "get-all"},
                                      {"--port", "COM1", "--pgm", "5", "check"},
                                      {"--port", "COM1", "--bypass", "yes", "check"},
                                      {"--port", "COM1", "check", "--repeat", "0"},
                                      {"--port", "COM1", "check", "--frobnicate"}};
  for (const auto& args : cases) {
    const ProcessResult r = RunProcess(M2100_CTL_PATH, args);
    EXPECT_EQ(r.status, 2) << args.back() << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(CheckCommand, APortThatDoesNotOpenFailsAtOnceAndTheJunitFileSaysWhy) {
  TempWorkingDir dir;
  const std::string junit = dir.Path() + "/check.xml";
  const ProcessResult r =
      RunProcess(M2100_CTL_PATH, {"--no-log", "--port", dir.Path() + "/no-such-device", "check", "--junit", junit});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
  const ReadReport read = ReadWith("junit", junit);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.rows.count("Open Com"), 1u);
  EXPECT_EQ(read.rows.at("Open Com")[0], "failure");
}

TEST(CheckCommand, AReportFileThatCannotBeWrittenFailsBeforeTheLineIsTouched) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0"})) << sim.Error();
  const ProcessResult r = RunProcess(
      M2100_CTL_PATH, {"--no-log", "--port", sim.Device(), "check", "--junit", "/nonexistent-folder/check.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write /nonexistent-folder/check.xml"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(CheckReport, LatencyFigures) {
  struct Case {
    std::vector<double> ms;
    LatencyFigures want;
  } cases[] = {
      {{}, {0, 0, 0, 0}},
      {{3.0}, {3.0, 3.0, 3.0, 3.0}},
      {{4.0, 2.0}, {2.0, 3.0, 4.0, 4.0}},
      {{5, 1, 4, 2, 3}, {1, 3, 5, 5}},
      // 20 samples: the p95 is the 19th smallest, not the largest.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 100}, {1, 10.5, 19, 100}},
  };
  for (const auto& c : cases) {
    const LatencyFigures f = ComputeLatency(c.ms);
    EXPECT_DOUBLE_EQ(f.min, c.want.min);
    EXPECT_DOUBLE_EQ(f.median, c.want.median);
    EXPECT_DOUBLE_EQ(f.p95, c.want.p95);
    EXPECT_DOUBLE_EQ(f.max, c.want.max);
  }
}

// Texts from the line (a port name, reply bytes in a detail) may hold what
// XML must escape, or cannot carry at all; the file must still parse.
TEST(CheckReport, JunitStaysWellFormedWithAnyText) {
  CheckReport report;
  report.port = "tcp://a&b<c>:1 \"q\" 'x'";
  report.repeat = 1;
  report.started = "2026-12-16 10:00:00";
  CheckRow row;
  row.name = "Get <All> & \x01 more";
  row.group = "read";
  row.runs = 1;
  row.failures = 1;
  row.Problem("bad \x02 bytes <02> & \"such\"");
  report.rows.push_back(row);
  TempWorkingDir dir;
  const std::string path = dir.Path() + "/r.xml";
  std::ofstream(path) << CheckJunit(report);
  const ReadReport read = ReadWith("junit", path);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.rows.size(), 1u);
  const auto& [name, fields] = *read.rows.begin();
  EXPECT_EQ(name, "Get <All> & \xEF\xBF\xBD more");
  EXPECT_EQ(fields[0], "failure");
  EXPECT_NE(fields[2].find("bytes <02> & \"such\""), std::string::npos) << fields[2];
}

}  // namespace
