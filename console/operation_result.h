// What a program gets back from one of the console's typed operations:
// how it ended, the console's message, and what a report carried, as plain
// values rather than a window's edits and lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/destinations.h"

// How an operation ended.
enum class Outcome {
  Accepted,      // ACK_BYTE
  Refused,       // NAK_BYTE
  Report,        // a recognised report
  Invalid,       // a validation message; nothing sent
  WriteFailed,
  ReadFailed,
  Unrecognised,  // reply bytes that are no answer or report
  PortOpened,
  PortFailed,    // the port could not be opened or configured
  PortClosed,
  Busy,          // another operation was still running; nothing done
};

// Accepted, answered with a report, or the port opened or closed.
bool Succeeded(Outcome outcome);

// The reads that together make up the switcher's whole state.
enum class StateRead { Crosspoints, DestLocks, Bypass, AuxAttach };

// A recognised report's values. Only the fields of its kind are meaningful.
struct SwitcherReport {
  StateRead kind = StateRead::Crosspoints;
  // The four channels as the console holds them after the report: a 0 in
  // the report names no source, and that channel keeps its value.
  std::uint8_t crosspoints[kDestinationCount] = {0, 0, 0, 0};
  bool locks[kDestinationCount] = {false, false, false, false};
  bool bypass = false;
  bool auxAttach[2] = {false, false};  // Aux1 to PGM, Aux2 to PST
};

struct OperationResult {
  Outcome outcome = Outcome::Busy;
  std::string message;                  // the console's message; empty when it gave none
  std::optional<SwitcherReport> report;  // with Outcome::Report
  // A transfer on the line failed (a device removed, a server gone, a
  // write not taken in time), as opposed to a switcher that is silent on a
  // working line. Console::LineFailure says how.
  bool lineFailed = false;
};
