// What a client asks of the switcher, already read and checked, and how it
// ended. Clients never send bytes to the line: the line owner turns a
// Command into the console's operations.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/core/switcher_state.h"

// Label, PresetSave and PresetDelete change only the names: they never
// reach the line, and are answered at once, also while the line is down.
// PresetRecall is the preset's crosspoints as one TakeAll.
enum class CommandKind {
  Crosspoint, Take, TakeAll, Bypass, Lock, Locks, TxStart, Refresh,
  Label, PresetSave, PresetDelete, PresetRecall
};

// Whether `kind` changes only the names.
inline bool ChangesNamesOnly(CommandKind kind) {
  return kind == CommandKind::Label || kind == CommandKind::PresetSave || kind == CommandKind::PresetDelete;
}

// A Label's entry: which name, and its new text.
struct LabelEdit {
  bool dest = false;  // a destination's (index a Destination), or a source's (index 0 for source 1)
  int index = 0;
  std::string name;
};

struct Command {
  CommandKind kind = CommandKind::Refresh;
  int dest = 0;                                    // Crosspoint, Lock: a Destination's index
  int channels[kDestinationCount] = {0, 0, 0, 0};  // by Destination: Crosspoint (at dest), Take (pgm, pst), TakeAll
  bool on = false;                              // Bypass on, Lock locked, Locks all
  std::vector<LabelEdit> labels;                // Label: applied together, or none of them
  std::string name;                             // PresetSave, PresetDelete, PresetRecall
  std::string client;                           // who asked: "http 127.0.0.1:40112"
  // Set by the client's session when it ends: a command still waiting is
  // then skipped, nothing sent for a client that has gone.
  std::shared_ptr<const std::atomic<bool>> gone;
};

enum class CommandStatus {
  Accepted,  // the switcher acknowledged (or, for a refresh, every read came)
  Refused,   // it answered NAK
  NoReply,   // no whole reply within the console's read budget
  LineDown,  // the line is not open; nothing was sent
  Invalid,   // the console refused the values; nothing was sent
  BadReply,  // a reply the console does not know
  Stopping,  // the service is ending; nothing was sent
  Busy,      // too many commands waiting, or the client has gone; nothing was sent
  NotSaved,  // the names file could not be written; nothing changed
};

struct CommandResult {
  CommandStatus status = CommandStatus::LineDown;
  std::string message;  // the console's message, or why nothing was sent
  SwitcherState state;  // after the command's read-back
};
