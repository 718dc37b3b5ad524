/*
 * Turns a finished CheckReport into its three outputs: the table, a JSON document and a JUnit XML
 * document. The checks fill the rows with runs, failures, latencies and tallied texts; the code
 * here works only on that data and does not use the port. A row's verdict is worked out from its
 * fields whenever it is asked for, so all three outputs and the exit status rest on the same rule.
 * Each output is built whole as a string, and writing it is left to the caller.
 */
#include "cli/check_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/json_string.h"
#include "protocol/decimal_text.h"

namespace {

// Problems named one by one in a row's detail; the rest are counted.
constexpr std::size_t kDetailItems = 3;

std::string Fixed(double value, int decimals) { return FixedDecimal(value, decimals); }

// Tallies by exact text, in the order first seen: a, b, a gives (a, 2), (b, 1). Texts that differ
// in a single byte stay separate entries.
void Count(std::vector<std::pair<std::string, int>>& list, const std::string& text) {
  for (auto& item : list) {
    if (item.first == text) {
      ++item.second;
      return;
    }
  }
  list.emplace_back(text, 1);
}

// The tail counts different texts, not occurrences. Four texts over 20 runs might read "a (5 of
// 20); b (1 of 20); c (2 of 20); and 1 more". The first seen are named, not the most frequent.
std::string ListText(const std::vector<std::pair<std::string, int>>& list, int runs) {
  std::string text;
  for (std::size_t i = 0; i < list.size() && i < kDetailItems; ++i) {
    if (!text.empty()) text += "; ";
    text += list[i].first + " (" + std::to_string(list[i].second) + " of " + std::to_string(runs) + ")";
  }
  if (list.size() > kDetailItems) text += "; and " + std::to_string(list.size() - kDetailItems) + " more";
  return text;
}

// XML 1.0 text: the five specials escaped; control characters, which XML
// cannot carry at all, shown as U+FFFD.
std::string Xml(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // c is unsigned, so bytes from 0x80 up, the parts of multi-byte UTF-8 characters, pass
        // through. As a signed char they could be negative and would be replaced here.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += "\xEF\xBF\xBD";
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string Seconds(std::int64_t us) { return Fixed(static_cast<double>(us) / 1e6, 3); }

int CountResult(const CheckReport& report, CheckResult result) {
  return static_cast<int>(std::count_if(report.rows.begin(), report.rows.end(),
                                        [result](const CheckRow& row) { return row.Result() == result; }));
}

// Text at or over the width comes back whole, so a long name pushes its line to the right and
// loses nothing. The test also keeps the unsigned subtraction from wrapping. Width is counted in
// bytes.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string LeftPadded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// "2026-12-16 10:52:01" as ISO 8601: "2026-12-16T10:52:01".
std::string IsoTime(std::string time) {
  // Text that is too short, or has no blank at that place, is returned unchanged.
  if (time.size() > 10 && time[10] == ' ') time[10] = 'T';
  return time;
}

}  // namespace

const char* CheckResultWord(CheckResult result) {
  switch (result) {
    case CheckResult::Pass: return "PASS";
    case CheckResult::Fail: return "FAIL";
    case CheckResult::Finding: return "NOTE";
    case CheckResult::Skipped: return "SKIP";
  }
  // Reached only by a value outside the enum, which then does not read as a pass.
  return "FAIL";
}

// Takes its own copy because it sorts; the row's list keeps the order of measurement. An empty
// list gives the default figures, and the callers here test for that first.
LatencyFigures ComputeLatency(std::vector<double> ms) {
  LatencyFigures f;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  const std::size_t n = ms.size();
  f.min = ms.front();
  f.max = ms.back();
  // An even count has no middle value, so the two around the middle are averaged: 1, 2, 3, 10
  // gives 2.5.
  f.median = n % 2 == 1 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  // Nearest rank, counted from 1, so p95 is a latency that was really measured. 20 values give
  // rank 19, the second largest; with fewer than 20, p95 is the maximum.
  const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(n)));
  f.p95 = ms[std::max<std::size_t>(rank, 1) - 1];
  return f;
}

// Only notes the text. The caller raises `failures` itself, once per failed run, so that a run
// with two problems still counts as one failure; without that step the row would not fail.
void CheckRow::Problem(const std::string& text) { Count(problems, text); }
void CheckRow::Found(const std::string& text) { Count(findings, text); }

// The order of the tests matters. Skipped holds only if nothing ran: a row cut short after 7 clean
// runs is judged on those 7 and does not fail. A statement fails the row even when no single run
// did.
CheckResult CheckRow::Result() const {
  if (skipped && runs == 0) return CheckResult::Skipped;
  if (failures > 0 || !statements.empty()) return CheckResult::Fail;
  return findingCheck ? CheckResult::Finding : CheckResult::Pass;
}

std::string CheckRow::Detail() const {
  std::string text;
  for (const auto& statement : statements) text += (text.empty() ? "" : "; ") + statement;
  if (!problems.empty()) text += (text.empty() ? "" : "; ") + ListText(problems, runs);
  if (!findings.empty()) text += (text.empty() ? "" : "; ") + ListText(findings, runs);
  if (skipped) {
    // Matches Result: "not run" goes with a Skipped verdict, "cut short" with a row judged on the
    // runs it had.
    text += std::string(text.empty() ? "" : "; ") + (runs == 0 ? "not run" : "cut short");
    if (!skipReason.empty()) text += ": " + skipReason;
  }
  return text;
}

// A finding does not spoil the run, but a row that never ran does. `restored` is not looked at
// here; RunCheckCommand tests it first and gives it an exit status of its own.
bool CheckReport::Passed() const {
  if (!openFailure.empty() || stopSignal != 0) return false;
  return std::none_of(rows.begin(), rows.end(), [](const CheckRow& row) {
    const CheckResult r = row.Result();
    return r == CheckResult::Fail || r == CheckResult::Skipped;
  });
}

// The sum of the rows' own times, not the time from start to end: whatever was not charged to a
// row is left out.
std::int64_t CheckReport::TimeUs() const {
  std::int64_t total = 0;
  for (const auto& row : rows) total += row.timeUs;
  return total;
}

std::string CheckTable(const CheckReport& report) {
  std::string out = "m2100ctl check of " + report.port + ", " + report.started + ": " + std::to_string(report.repeat) +
                    (report.repeat == 1 ? " pass" : " passes") + (report.write ? ", sets included" : ", read-only") +
                    "\n";
  // With no open port no checks were run, so this one line stands in place of the header, rows and
  // totals.
  if (!report.openFailure.empty()) return out + "FAIL  " + report.openFailure + "\n";
  out += "\n";
  const std::size_t nameWidth = 28;
  // The header's spacing is set by hand to the widths used for the rows below: 28, 6, 6, 7, then
  // 9, 11, 9, 9, 9 and 13. Change both together.
  out += Padded("check", nameWidth) +
         "result  runs  fails   min ms  median ms   p95 ms   max ms  wire ms  median/wire  detail\n";
  for (const auto& row : report.rows) {
    out += Padded(row.name, nameWidth) + Padded(CheckResultWord(row.Result()), 6) +
           LeftPadded(std::to_string(row.runs), 6) + LeftPadded(std::to_string(row.failures), 7);
    // The wire time is a divisor below, so a row without one shows no figures, even if it has
    // latencies. The JSON and JUnit outputs make the same test.
    if (!row.latenciesMs.empty() && row.wireMs > 0) {
      const LatencyFigures f = ComputeLatency(row.latenciesMs);
      out += LeftPadded(Fixed(f.min, 2), 9) + LeftPadded(Fixed(f.median, 2), 11) + LeftPadded(Fixed(f.p95, 2), 9) +
             LeftPadded(Fixed(f.max, 2), 9) + LeftPadded(Fixed(row.wireMs, 2), 9) +
             LeftPadded(Fixed(f.median / row.wireMs, 3), 13);
    } else {
      // Blanks as wide as the six figures, to keep the detail in its column.
      out += std::string(9 + 11 + 9 + 9 + 9 + 13, ' ');
    }
    const std::string detail = row.Detail();
    out += detail.empty() ? "\n" : "  " + detail + "\n";
  }
  const int failed = CountResult(report, CheckResult::Fail), skipped = CountResult(report, CheckResult::Skipped);
  // Findings count as passed, as in Passed(). Seven passes, one finding, one failure and one
  // skipped row read "10 checks: 8 passed, 1 failed, 1 not run".
  out += "\n" + std::to_string(report.rows.size()) + " checks: " +
         std::to_string(CountResult(report, CheckResult::Pass) + CountResult(report, CheckResult::Finding)) +
         " passed, " + std::to_string(failed) + " failed";
  if (skipped > 0) out += ", " + std::to_string(skipped) + " not run";
  out += ", in " + Fixed(static_cast<double>(report.TimeUs()) / 1e6, 1) + " s\n";
  for (const auto& note : report.notes) out += note + "\n";
  if (report.stopSignal != 0) out += "stopped by signal " + std::to_string(report.stopSignal) + "\n";
  return out;
}

std::string CheckJson(const CheckReport& report) {
  // `restored` has three states: null means that no outcome was recorded, which a reader must not
  // take for false. `openFailure` and `stopSignal` are null when there was none.
  std::string out = "{\n  \"port\": " + JsonString(report.port) + ",\n  \"started\": " +
                    JsonString(IsoTime(report.started)) + ",\n  \"repeat\": " + std::to_string(report.repeat) +
                    ",\n  \"write\": " + (report.write ? "true" : "false") +
                    ",\n  \"latencyLimitMs\": " + Fixed(report.latencyLimitMs, 1) +
                    ",\n  \"passed\": " + (report.Passed() ? "true" : "false") +
                    ",\n  \"openFailure\": " + (report.openFailure.empty() ? "null" : JsonString(report.openFailure)) +
                    ",\n  \"stopSignal\": " + (report.stopSignal != 0 ? std::to_string(report.stopSignal) : "null") +
                    ",\n  \"restored\": " + (report.restored ? (*report.restored ? "true" : "false") : "null") +
                    ",\n  \"seconds\": " + Seconds(report.TimeUs()) + ",\n  \"notes\": [";
  for (std::size_t i = 0; i < report.notes.size(); ++i) out += (i ? ", " : "") + JsonString(report.notes[i]);
  out += "],\n  \"checks\": [";
  for (std::size_t i = 0; i < report.rows.size(); ++i) {
    const CheckRow& row = report.rows[i];
    out += std::string(i ? "," : "") + "\n    {\"name\": " + JsonString(row.name) + ", \"group\": " +
           JsonString(row.group) + ", \"result\": " + JsonString(CheckResultWord(row.Result())) +
           ", \"runs\": " + std::to_string(row.runs) + ", \"failures\": " + std::to_string(row.failures) +
           ", \"seconds\": " + Seconds(row.timeUs) + ", \"latencyMs\": ";
    if (!row.latenciesMs.empty() && row.wireMs > 0) {
      const LatencyFigures f = ComputeLatency(row.latenciesMs);
      out += "{\"min\": " + Fixed(f.min, 3) + ", \"median\": " + Fixed(f.median, 3) + ", \"p95\": " +
             Fixed(f.p95, 3) + ", \"max\": " + Fixed(f.max, 3) + "}, \"wireMs\": " + Fixed(row.wireMs, 3) +
             ", \"medianToWire\": " + Fixed(f.median / row.wireMs, 3);
    } else {
      // The keys stay, with null values, so every check object has the same shape.
      out += "null, \"wireMs\": null, \"medianToWire\": null";
    }
    out += ", \"problems\": [";
    // Lists every problem with its count, where Detail() names only the first few.
    for (std::size_t k = 0; k < row.problems.size(); ++k) {
      out += std::string(k ? ", " : "") + "{\"text\": " + JsonString(row.problems[k].first) +
             ", \"runs\": " + std::to_string(row.problems[k].second) + "}";
    }
    out += "], \"findings\": [";
    for (std::size_t k = 0; k < row.findings.size(); ++k) {
      out += std::string(k ? ", " : "") + "{\"text\": " + JsonString(row.findings[k].first) +
             ", \"runs\": " + std::to_string(row.findings[k].second) + "}";
    }
    out += "]}";
  }
  return out + "\n  ]\n}\n";
}

std::string CheckJunit(const CheckReport& report) {
  const std::string suite = "m2100ctl check";
  int failures = 0, skipped = 0;
  // The cases are built before the header, because the header carries the failure and skip counts
  // that building them produces.
  std::string cases;
  const auto testCase = [&](const std::string& classname, const std::string& name, std::int64_t timeUs,
                            const std::string& inner) {
    cases += "    <testcase classname=\"" + Xml(classname) + "\" name=\"" + Xml(name) + "\" time=\"" +
             Seconds(timeUs) + "\"" + (inner.empty() ? "/>\n" : ">\n" + inner + "    </testcase>\n");
  };
  // Counts as it builds, so call it exactly once for each failed case. `type` goes in unescaped
  // and must stay a plain literal.
  const auto failure = [&](const std::string& message, const std::string& type, const std::string& text) {
    ++failures;
    return "      <failure message=\"" + Xml(message) + "\" type=\"" + type + "\">" + Xml(text) + "</failure>\n";
  };
  // A port that did not open becomes a failed case of its own; otherwise the suite would be empty
  // and show no failure.
  if (!report.openFailure.empty()) {
    testCase("check.port", "Open Com", 0,
             failure(report.openFailure, "port", report.openFailure));
  }
  for (const auto& row : report.rows) {
    const CheckResult result = row.Result();
    std::string inner;
    if (result == CheckResult::Fail) {
      inner = failure(row.Detail(), "check", row.name + ": " + row.Detail());
    } else if (result == CheckResult::Skipped) {
      ++skipped;
      inner = "      <skipped message=\"" + Xml(row.Detail()) + "\"/>\n";
    }
    std::string out;
    if (!row.latenciesMs.empty() && row.wireMs > 0) {
      const LatencyFigures f = ComputeLatency(row.latenciesMs);
      out = "latency ms: min " + Fixed(f.min, 3) + ", median " + Fixed(f.median, 3) + ", p95 " + Fixed(f.p95, 3) +
            ", max " + Fixed(f.max, 3) + "; wire " + Fixed(row.wireMs, 3) + " ms; median/wire " +
            Fixed(f.median / row.wireMs, 3) + "; runs " + std::to_string(row.runs) + "\n";
    }
    // A finding is neither a failure nor a skip in JUnit terms, so its detail is carried as plain
    // output of a passing case.
    if (result == CheckResult::Finding) out += row.Detail() + "\n";
    if (!out.empty()) inner += "      <system-out>" + Xml(out) + "</system-out>\n";
    testCase("check." + row.group, row.name, row.timeUs, inner);
  }
  if (report.stopSignal != 0) {
    testCase("check.run", "Run", 0,
             failure("stopped by signal " + std::to_string(report.stopSignal), "stopped",
                     "the run was stopped before its end"));
  }
  // Must match the number of testCase calls above: ten rows and a stop signal make 11.
  const int tests = static_cast<int>(report.rows.size()) + (report.openFailure.empty() ? 0 : 1) +
                    (report.stopSignal != 0 ? 1 : 0);
  const std::string counts = " tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
                             "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\" time=\"" +
                             Seconds(report.TimeUs()) + "\"";
  // There is a single suite, so the same counts serve both elements. `cases` is already escaped
  // markup and goes in as it is.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + suite + "\"" + counts + ">\n" +
         "  <testsuite name=\"" + Xml(suite + " " + report.port) + "\"" + counts + " timestamp=\"" +
         Xml(IsoTime(report.started)) + "\">\n    <properties>\n" +
         "      <property name=\"port\" value=\"" + Xml(report.port) + "\"/>\n" +
         "      <property name=\"repeat\" value=\"" + std::to_string(report.repeat) + "\"/>\n" +
         "      <property name=\"write\" value=\"" + (report.write ? "true" : "false") + "\"/>\n" +
         "    </properties>\n" + cases + "  </testsuite>\n</testsuites>\n";
}
