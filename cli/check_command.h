// "m2100ctl --port PORT check": opens the port, runs the checks, closes it,
// and reports: a table on the output, JSON and JUnit XML files on request,
// a progress line on a terminal.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "cli/port_run.h"
#include "serial/serial_platform.h"

struct CheckCommandOptions {
  int repeat = 20;
  bool write = false;
  std::string json;   // file for the JSON report; empty for none
  std::string junit;  // file for the JUnit XML report; empty for none
  double latencyLimitMs = 50;
};

// How the command learns of stop signals: the first one's number, and how
// many have come.
struct StopSignals {
  std::function<int()> first = [] { return 0; };
  std::function<int()> count = [] { return 0; };
  // From now on the first N stops no longer end a wait on the line.
  std::function<void(int)> holdOff = [](int) {};
};

// An error text for options that do not go with the check, or empty.
std::string CheckCommandProblem(const PortRunOptions& run);
// An error text when two reports (--json, --junit, --traffic-csv) name
// the same file, or empty.
std::string ReportPathProblem(const PortRunOptions& run, const CheckCommandOptions& options);

// 0 when every check passed, 1 when one failed or the port did not open or a
// report could not be written, 3 when the sets changed the switcher and it
// could not be put back as found (whatever else happened), otherwise 128
// plus the signal's number after a stop (the switcher put back first).
// Report files are written whole at the end or not at all.
int RunCheckCommand(const PortRunOptions& run, const CheckCommandOptions& options, SerialPlatform& platform,
                    std::ostream& out, std::ostream& err, bool showProgress, const StopSignals& stop = {});
