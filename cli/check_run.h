// The checks of `m2100ctl check`, run on an open port through the console's
// own operations: every query, repeated, for complete and well-formed
// replies, nothing behind them, agreement and latency; with sets allowed,
// every set read back, and the switcher put back as it was found.
#pragma once

#include <functional>
#include <string>

#include "cli/check_report.h"
#include "cli/cli_view.h"
#include "console/console.h"

struct CheckSettings {
  int repeat = 20;
  bool write = false;
  double latencyLimitMs = 50;  // the most a median may exceed its wire time by
};

// How the run learns of a stop, and how it keeps the port working after one
// to put the switcher back.
struct CheckStop {
  std::function<bool()> requested = [] { return false; };
  // From now on only a further stop ends an exchange.
  std::function<void()> holdOff = [] {};
};

// Told after every exchange: the phase ("read", "write", "restore"), the
// pass (from 1) and the exchanges so far.
using CheckProgress = std::function<void(const char* phase, int pass, int passes, int exchanges)>;

// Runs the checks, adding their rows (and notes) to `report`. The console's
// port must be open.
void RunChecks(Console& console, CliView& view, const CheckSettings& settings, const CheckStop& stop,
               const CheckProgress& progress, CheckReport& report);
