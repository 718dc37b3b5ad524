// What `m2100ctl check` found, and the three forms it is told in: a table
// for people, JSON for scripts and JUnit XML for CI servers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class CheckResult { Pass, Fail, Finding, Skipped };

// The word for a result: "PASS", "FAIL", "NOTE" (a finding), "SKIP".
const char* CheckResultWord(CheckResult result);

struct LatencyFigures {
  double min = 0, median = 0, p95 = 0, max = 0;  // ms
};

// Minimum, median, p95 and maximum of `ms`; all 0 for none. The p95 is the
// sample at rank ceil(0.95 n).
LatencyFigures ComputeLatency(std::vector<double> ms);

struct CheckRow {
  std::string name;   // "Get All", "PGM Set", "Agreement"
  std::string group;  // "read", "write"
  int runs = 0;
  int failures = 0;
  bool skipped = false;              // not run: the line had gone, or the run was stopped
  std::string skipReason;            // why, where the run knows more
  std::vector<double> latenciesMs;   // complete exchanges only
  double wireMs = 0;                 // request and reply at 38400 8N1; 0 for a check with no exchange of its own
  // What differed, each with how many runs it happened in, in order of first
  // appearance; and what a finding found.
  std::vector<std::pair<std::string, int>> problems;
  std::vector<std::pair<std::string, int>> findings;
  // What failed the check as a whole rather than in a run: a median over
  // its limit, a pass that could not be compared.
  std::vector<std::string> statements;
  bool findingCheck = false;         // reports findings, which never fail it
  std::int64_t timeUs = 0;           // time spent on the check

  void Problem(const std::string& text);
  void Found(const std::string& text);
  CheckResult Result() const;
  // The problems (or findings) as one line: "no reply (20 of 20)".
  std::string Detail() const;
};

struct CheckReport {
  std::string port;     // as given, with what it was resolved to
  int repeat = 0;
  bool write = false;
  double latencyLimitMs = 0;
  std::string started;  // local time: "2026-12-16 10:52:01"
  std::deque<CheckRow> rows;  // a deque: the run holds on to rows while it adds more
  std::string openFailure;  // why the port did not open; then no rows ran
  int stopSignal = 0;       // the stop signal that ended the run early, or 0
  // With --write, once the state was saved: whether it was put back.
  std::optional<bool> restored;
  std::vector<std::string> notes;  // said under the table: what the run changed and put back

  bool Passed() const;
  std::int64_t TimeUs() const;
};

// The readable table, with a heading, one row per check and a summary.
std::string CheckTable(const CheckReport& report);
std::string CheckJson(const CheckReport& report);
std::string CheckJunit(const CheckReport& report);
