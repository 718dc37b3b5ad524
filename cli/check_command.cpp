#include "cli/check_command.h"

#include <filesystem>
#include <sstream>
#include <utility>

#include "cli/check_report.h"
#include "cli/check_run.h"
#include "cli/port_session.h"
#include "console/traffic.h"
#include "platform/clock.h"
#include "platform/exit_status.h"
#include "platform/replacement_file.h"

namespace {

// A line on a terminal that counts up, rewritten in place: shown once the
// run has taken a second, at most ten times a second, and wiped at the end.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled), startMs_(MonotonicMs()) {}
  ~ProgressLine() { Clear(); }

  void Show(const std::string& text) {
    if (!enabled_) return;
    const std::int64_t now = MonotonicMs();
    if (now - startMs_ < 1000 || now - shownMs_ < 100) return;
    shownMs_ = now;
    std::string line = "\r" + text;
    // A shorter text is padded to the last one's width, since \r alone leaves the old tail: 37
    // characters after 40 get 3 blanks.
    if (text.size() < width_) line += std::string(width_ - text.size(), ' ');
    width_ = text.size();
    err_ << line << std::flush;
  }
  // Width 0 means nothing is on the line, so the destructor after an explicit Clear writes
  // nothing.
  void Clear() {
    if (width_ == 0) return;
    err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    width_ = 0;
  }

 private:
  std::ostream& err_;
  bool enabled_;
  std::int64_t startMs_;
  std::int64_t shownMs_ = 0;
  std::size_t width_ = 0;
};

// A report file, made beside its path before the run so that a folder that
// cannot be written fails at once, not after the checks; it takes the
// path's place only when written whole, and an earlier report stays until
// then.
struct ReportFile {
  std::string path;
  ReplacementFile file;

  bool Open() { return path.empty() || file.Open(path); }
  bool Write(const std::string& text) { return path.empty() || (file.Write(text) && file.Commit()); }
  const std::string& Error() const { return file.Error(); }
};

// The same file, however named: two reports must not write over each other.
bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::equivalent(fs::u8path(a), fs::u8path(b), ec) && !ec) return true;
  const fs::path ca = fs::weakly_canonical(fs::absolute(fs::u8path(a), ec), ec);
  const fs::path cb = fs::weakly_canonical(fs::absolute(fs::u8path(b), ec), ec);
  return !ec && ca == cb;
}

}  // namespace

std::string CheckCommandProblem(const PortRunOptions& run) {
  if (!run.operations.empty()) return "check takes no OPERATION ('" + run.operations.front() + "')";
  for (const auto& edit : run.edits) {
    if (edit) return "the channel options (--pgm and the like) do not go with check, which picks its own";
  }
  for (const auto& list : run.lists) {
    if (list) return "the list options (--bypass and the like) do not go with check, which picks its own";
  }
  if (run.port.empty()) return "--port is empty";
  if (auto problem = PortNameProblem(run.port)) return "--port " + run.port + ": " + *problem;
  return {};
}

std::string ReportPathProblem(const PortRunOptions& run, const CheckCommandOptions& options) {
  const std::pair<const char*, std::string> reports[] = {
      {"--json", options.json}, {"--junit", options.junit}, {"--traffic-csv", run.trafficCsv}};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = i + 1; j < 3; ++j) {
      if (reports[i].second.empty() || reports[j].second.empty()) continue;
      if (SameFile(reports[i].second, reports[j].second)) {
        return std::string(reports[i].first) + " and " + reports[j].first + " name the same file (" +
               reports[j].second + ")";
      }
    }
  }
  return {};
}

namespace {

CheckReport NewReport(const CheckCommandOptions& options) {
  CheckReport report;
  report.repeat = options.repeat;
  report.write = options.write;
  report.latencyLimitMs = options.latencyLimitMs;
  report.started = TrafficTimeNow().substr(0, 19);
  return report;
}

// The checks on the session's open port, with a progress line on a
// terminal.
void CheckOpenPort(PortSession& session, const PortRunOptions& run, const CheckCommandOptions& options,
                   const CheckStop& checkStop, std::ostream& err, bool showProgress, CheckReport& report) {
  // The trace's and the traffic's rows go to the same terminal: a line
  // rewritten in place would tear them.
  ProgressLine progress(err, showProgress && !run.trace && !run.traffic);
  CheckSettings settings;
  settings.repeat = options.repeat;
  settings.write = options.write;
  settings.latencyLimitMs = options.latencyLimitMs;
  RunChecks(session.GetConsole(), session.View(), settings, checkStop,
            [&](const char* phase, int pass, int passes, int exchanges) {
              progress.Show(std::string("m2100ctl check: ") + phase + " pass " + std::to_string(pass) + " of " +
                            std::to_string(passes) + ", " + std::to_string(exchanges) + " exchanges");
            },
            report);
  progress.Clear();
}

// Writes each report file asked for; false, said on `err`, when one could
// not be written.
bool WriteReports(ReportFile (&files)[2], const CheckReport& report, std::ostream& err) {
  bool written = true;
  if (!files[0].Write(CheckJson(report))) {
    err << "m2100ctl: cannot write " << files[0].path << ": " << files[0].Error() << "\n";
    written = false;
  }
  if (!files[1].Write(CheckJunit(report))) {
    err << "m2100ctl: cannot write " << files[1].path << ": " << files[1].Error() << "\n";
    written = false;
  }
  return written;
}

}  // namespace

int RunCheckCommand(const PortRunOptions& run, const CheckCommandOptions& options, SerialPlatform& platform,
                    std::ostream& out, std::ostream& err, bool showProgress, const StopSignals& stop) {
  ReportFile files[2] = {{options.json, {}}, {options.junit, {}}};
  for (auto& file : files) {
    if (!file.Open()) {
      err << "m2100ctl: cannot write " << file.path << ": " << file.Error() << "\n";
      return EXIT_FAILED;
    }
  }

  // The first stop ends the checks; the port then works on to put the
  // switcher back, and only a second stop ends that too, wherever the first
  // one came.
  int allowedStops = 0;
  CheckStop checkStop;
  checkStop.requested = [&] { return stop.count() > allowedStops; };
  checkStop.holdOff = [&] {
    allowedStops = 1;
    stop.holdOff(allowedStops);
  };

  std::ostringstream messages;  // the operators' message boxes: the table says what matters
  PortSession session(run, platform, messages, err, [&] { return checkStop.requested(); });
  if (!session.Start()) return EXIT_FAILED;

  CheckReport report = NewReport(options);
  const bool opened = session.Open();
  report.port = session.PortName();
  if (!opened) {
    report.openFailure = session.OpenFailure();
  } else {
    CheckOpenPort(session, run, options, checkStop, err, showProgress, report);
    session.Close();
  }
  report.stopSignal = stop.first();

  out << CheckTable(report) << std::flush;
  const bool traffic = session.Finish();
  const bool written = WriteReports(files, report, err) && traffic;
  if (report.restored == false) return EXIT_NOT_RESTORED;
  if (report.stopSignal != 0) return 128 + report.stopSignal;
  return report.Passed() && written ? EXIT_OK : EXIT_FAILED;
}
