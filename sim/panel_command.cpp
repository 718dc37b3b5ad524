/*
 * Turns one line of panel text into a command, and a command into a change of the switcher's
 * state. The line is split into upper-case words, and the first word picks the form the rest must
 * fit. Parsing touches no state: ReadPanelLine only fills in a command, and ApplyPanelCommand
 * carries it out without checking it again.
 */
#include "sim/panel_command.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "protocol/frame.h"

namespace {

// The position is the slot number that indexes source and locked in the state, so the order
// matters.
constexpr const char* kDestNames[4] = {"PGM", "PST", "AUX1", "AUX2"};
constexpr char kGrammar[] =
    "PGM|PST|AUX1|AUX2 N, LOCK|UNLOCK PGM|PST|AUX1|AUX2, BYPASS ON|OFF or ATTACH AUX1|AUX2 ON|OFF";

std::string Upper(std::string word) {
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return word;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(Upper(w));
  return words;
}

int DestSlot(const std::string& word) {
  for (int slot = 0; slot < 4; ++slot) {
    if (word == kDestNames[slot]) return slot;
  }
  return -1;
}

// ON 1, OFF 0, anything else -1.
int OnOff(const std::string& word) { return word == "ON" ? 1 : word == "OFF" ? 0 : -1; }

std::optional<int> Channel(const std::string& word) {
  // Two digits at the most keep std::stoi from overflowing: 07 reads as 7, while 007 and +5 are
  // refused.
  if (word.empty() || word.size() > 2 || !std::all_of(word.begin(), word.end(), [](unsigned char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const int channel = std::stoi(word);
  if (channel < CHANNEL_MIN || channel > CHANNEL_MAX) return std::nullopt;
  return channel;
}

std::string Quoted(const std::string& line) { return "\"" + line + "\""; }

}  // namespace

std::optional<std::string> ReadPanelLine(const std::string& line, std::optional<PanelCommand>& command) {
  command.reset();
  const std::vector<std::string> w = Words(line);
  if (w.empty() || w[0][0] == '#') return std::nullopt;
  const std::string unread = Quoted(line) + ": expected " + kGrammar;
  PanelCommand c;
  if (const int slot = DestSlot(w[0]); slot >= 0) {
    if (w.size() != 2) return unread;
    const auto channel = Channel(w[1]);
    if (!channel) return Quoted(line) + ": the source is 1 to 18";
    c = {PanelCommand::Kind::Source, slot, *channel};
  } else if (w[0] == "LOCK" || w[0] == "UNLOCK") {
    if (w.size() != 2 || DestSlot(w[1]) < 0) return Quoted(line) + ": expected " + w[0] + " PGM|PST|AUX1|AUX2";
    c = {PanelCommand::Kind::Lock, DestSlot(w[1]), w[0] == "LOCK" ? 1 : 0};
  } else if (w[0] == "BYPASS") {
    if (w.size() != 2 || OnOff(w[1]) < 0) return Quoted(line) + ": expected BYPASS ON|OFF";
    c = {PanelCommand::Kind::Bypass, 0, OnOff(w[1])};
  } else if (w[0] == "ATTACH") {
    // AUX1 and AUX2, slots 2 and 3, become 0 and 1; PGM gives -2 and an unknown word -3, so one
    // test below zero refuses them all.
    const int slot = w.size() == 3 ? DestSlot(w[1]) - 2 : -1;
    if (slot < 0 || OnOff(w[2]) < 0) return Quoted(line) + ": expected ATTACH AUX1|AUX2 ON|OFF";
    c = {PanelCommand::Kind::Attach, slot, OnOff(w[2])};
  } else {
    return unread;
  }
  // Set only here, so every error return leaves the command empty.
  command = c;
  return std::nullopt;
}

// The slot is used as an index unchecked: it must be 0 to 3 for Source and Lock, 0 or 1 for
// Attach, as ReadPanelLine makes it.
void ApplyPanelCommand(const PanelCommand& command, SwitcherState& state) {
  const auto value = static_cast<std::uint8_t>(command.value);
  switch (command.kind) {
    case PanelCommand::Kind::Source: state.source[command.slot] = value; break;
    case PanelCommand::Kind::Lock: state.locked[command.slot] = command.value != 0; break;
    case PanelCommand::Kind::Bypass: state.bypass = value; break;
    case PanelCommand::Kind::Attach: state.auxAttach[command.slot] = value; break;
  }
}
