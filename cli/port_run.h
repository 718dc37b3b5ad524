// "m2100ctl [OPTIONS] OPERATION...": opens the port as "Open Com" does, runs
// the operations as if their buttons were pressed one after another, and
// closes it as "Close Com" does.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "serial/serial_platform.h"

struct PortRunOptions {
  std::string port = "COM1";
  std::optional<std::string> edits[4];        // --pgm, --pst, --aux1, --aux2
  std::optional<std::string> lists[5];        // --bypass, --pgm-lock, --pst-lock, --aux1-lock, --aux2-lock
  bool trace = false;
  bool noLog = false;
  std::vector<std::string> operations;
};

// The device name the console opens for --port: COM<n> in any letter case
// becomes \\.\COM<n>; anything else is a path.
std::string PortDeviceName(const std::string& port);

// Checks the options; an error text names the offending word.
std::optional<std::string> CheckPortRun(const PortRunOptions& options);

// Runs the operations; messages and the final state line go to `out`, the
// trace to `err`. Returns 0 when every operation ended in an acceptance or a
// recognised report, 1 otherwise (or when the port could not be opened).
int RunPortOperations(const PortRunOptions& options, SerialPlatform& platform, std::ostream& out,
                      std::ostream& err);

// The operation names, for --help.
std::string OperationList();
