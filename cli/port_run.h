// "m2100ctl [OPTIONS] OPERATION...": opens the port as "Open Com" does, runs
// the operations as if their buttons were pressed one after another, and
// closes it as "Close Com" does.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console_view.h"
#include "serial/serial_platform.h"

struct PortRunOptions {
  std::string port = "COM1";
  std::optional<std::string> edits[CHANNEL_EDIT_COUNT];  // --pgm, --pst, --aux1, --aux2
  std::optional<std::string> lists[NO_YES_LIST_COUNT];   // --bypass, --pgm-lock, ... (in NoYesList order)
  bool trace = false;
  bool noLog = false;
  std::string logDir;  // empty: the working directory
  bool traffic = false;     // each exchange's record on `err` as it happens
  std::string trafficCsv;   // and, when given, all of them in this CSV file
  std::vector<std::string> operations;
};

// A list's word as its selection: no 0, yes 1, none NO_SELECTION.
std::optional<int> ListWordIndex(const std::string& word);

// Checks the options; an error text names the offending word.
std::optional<std::string> CheckPortRun(const PortRunOptions& options);

// Runs the operations; messages and the final state line go to `out`, the
// trace and the reason a port could not be opened to `err`. `stopSignal`
// gives the number of a signal that asks the run to stop, or 0: the run then
// ends the exchange in progress, closes the port and returns 128 plus that
// number. Otherwise 0 when every operation ended in an acceptance or a
// recognised report, 1 when any did not (or the port could not be opened).
int RunPortOperations(const PortRunOptions& options, SerialPlatform& platform, std::ostream& out,
                      std::ostream& err, const std::function<int()>& stopSignal = [] { return 0; });

// The operation names, for --help.
std::string OperationList();
