// What a person at the switcher's own panel does, as one line of text: the
// simulator's --panel reads these, so a test (or a person) changes the
// switcher's state without a request on the line.
//
//   PGM|PST|AUX1|AUX2 N       that destination takes source N (1 to 18)
//   LOCK|UNLOCK DEST          DEST is PGM, PST, AUX1 or AUX2
//   BYPASS ON|OFF
//   ATTACH AUX1|AUX2 ON|OFF   the aux's attach mode
//
// Words in any letter case, apart by spaces or tabs; an empty line or one
// that begins with '#' does nothing.
#pragma once

#include <optional>
#include <string>

#include "sim/switcher.h"

struct PanelCommand {
  enum class Kind { Source, Lock, Bypass, Attach };
  Kind kind = Kind::Source;
  int slot = 0;   // Source, Lock: 0 PGM, 1 PST, 2 Aux1, 3 Aux2; Attach: 0 Aux1, 1 Aux2
  int value = 0;  // Source: the channel; Lock, Bypass, Attach: 1 on, 0 off
};

// Reads one line (without its line end). `command` is set for a command,
// left empty for a line that does nothing. The error text names what is
// wrong and what was expected; nothing is set then.
std::optional<std::string> ReadPanelLine(const std::string& line, std::optional<PanelCommand>& command);

// The state after `command`. A panel's change goes past the remote locks:
// they hold the line's sets back, not the person at the switcher.
void ApplyPanelCommand(const PanelCommand& command, SwitcherState& state);
