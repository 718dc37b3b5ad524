/*
 * Turns one line of text into a Command, a TextRequest or a TextError, and turns states and
 * results back into text. ReadTextCommand cuts the line into capitalised words, picks a branch by
 * the first one and checks word counts and values before it returns. LABEL and PRESET also need
 * the raw line, because the words have lost the case and spacing of a name. No command is run here
 * and nothing is kept between calls. StateWords is shared by StateLine and an accepted TextAnswer,
 * so a change to it shows in both.
 */
#include "service/text/text_commands.h"

#include <cctype>
#include <optional>
#include <vector>

#include "console/messages.h"
#include "protocol/frame.h"
#include "service/core/command_outcome.h"

namespace {

// A word is pushed when a blank follows it, and only if it is not empty, so runs of blanks add
// nothing: " set  pgm 3" gives SET, PGM, 3. The last word has no blank after it and is pushed
// after the loop.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      // toupper is undefined for negative values, which a byte above 127 is where char is signed;
      // hence the cast.
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string Trimmed(const char* message) {
  std::string text = message;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A destination's word: its name in capitals ("PGM", "AUX1").
const DestinationEntry* DestinationWord(const std::string& word) {
  for (const DestinationEntry& destination : kDestinations) {
    std::string capitals = destination.name;
    for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (word == capitals) return &destination;
  }
  return nullptr;
}

// A channel: digits only, 1 to 18; else the console's message.
bool Channel(const std::string& word, const char* rangeMessage, int& out, TextError& error) {
  // The length is bounded before std::stoi, which would throw on a number too big for an int.
  // Leading zeros pass: "007" is 7.
  if (word.empty() || word.size() > 3 || word.find_first_not_of("0123456789") != std::string::npos) {
    error.reason = Trimmed(rangeMessage);
    return false;
  }
  const int value = std::stoi(word);
  // The cast keeps only the low eight bits, so 257 would arrive as 1 and look valid; the
  // comparison of the uncast value refuses it.
  if (!ValidChannel(static_cast<std::uint8_t>(value)) || value > CHANNEL_MAX) {
    error.reason = Trimmed(rangeMessage);
    return false;
  }
  out = value;
  return true;
}

// LOCK or UNLOCK, of one destination or ALL.
std::variant<Command, TextRequest, TextError> ReadLock(const std::vector<std::string>& w) {
  // Null for a wrong word count, an unknown name and ALL alike; the next test lets only ALL
  // through with null, so the dereference below is reached with a real entry.
  const DestinationEntry* destination = w.size() == 2 ? DestinationWord(w[1]) : nullptr;
  if (w.size() != 2 || (w[1] != "ALL" && destination == nullptr)) {
    return TextError{"usage: LOCK|UNLOCK PGM|PST|AUX1|AUX2|ALL"};
  }
  Command c;
  // The caller passes only LOCK or UNLOCK here, so anything but LOCK means off.
  c.on = w[0] == "LOCK";
  if (w[1] == "ALL") {
    c.kind = CommandKind::Locks;
  } else {
    c.kind = CommandKind::Lock;
    c.dest = static_cast<int>(destination->destination);
  }
  return c;
}

// `line` after its first `count` words, blanks trimmed at both ends.
std::string Rest(std::string_view line, int count) {
  // Skips blanks, then a word, `count` times. Blanks must be the same characters as in Words, or
  // the two would disagree on where a name starts. With 3, "label source 2  Cam  A " gives "Cam
  // A"; a line with too few words gives an empty string.
  std::size_t at = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (int i = 0; i < count; ++i) {
    while (at < line.size() && blank(line[at])) ++at;
    while (at < line.size() && !blank(line[at])) ++at;
  }
  while (at < line.size() && blank(line[at])) ++at;
  std::size_t end = line.size();
  while (end > at && blank(line[end - 1])) --end;
  return std::string(line.substr(at, end - at));
}

// An empty optional means the name is good. `name` is filled in either case.
std::optional<TextError> NameOf(std::string_view line, int words, std::string& name) {
  name = Rest(line, words);
  if (const auto problem = NameProblem(name)) return TextError{*problem};
  return std::nullopt;
}

// LABEL SOURCE n name, LABEL DEST dest name.
std::variant<Command, TextRequest, TextError> ReadLabel(const std::vector<std::string>& w, std::string_view line) {
  const char* usage = "usage: LABEL SOURCE n name, or LABEL DEST PGM|PST|AUX1|AUX2 name";
  if (w.size() < 4) return TextError{usage};
  LabelEdit edit;
  if (w[1] == "SOURCE") {
    int source = 0;
    TextError error;
    if (!Channel(w[2], "a source is a number from 1 to 18", source, error)) return error;
    // Sources are counted from 1 on the wire and from 0 in the edit: 18 becomes 17.
    edit.index = source - 1;
  } else if (const DestinationEntry* destination = w[1] == "DEST" ? DestinationWord(w[2]) : nullptr) {
    edit.dest = true;
    edit.index = static_cast<int>(destination->destination);
  } else {
    return TextError{usage};
  }
  if (auto error = NameOf(line, 3, edit.name)) return *error;
  Command c;
  c.kind = CommandKind::Label;
  c.labels.push_back(edit);
  return c;
}

std::variant<Command, TextRequest, TextError> ReadPreset(const std::vector<std::string>& w, std::string_view line) {
  static constexpr struct {
    const char* word;
    CommandKind kind;
  } kVerbs[] = {{"SAVE", CommandKind::PresetSave}, {"RECALL", CommandKind::PresetRecall},
                {"DELETE", CommandKind::PresetDelete}};
  for (const auto& verb : kVerbs) {
    // At least three words, not exactly three, as a name may hold blanks. A short line matches no
    // verb and ends at the usage text.
    if (w.size() < 3 || w[1] != verb.word) continue;
    Command c;
    c.kind = verb.kind;
    if (auto error = NameOf(line, 2, c.name)) return *error;
    return c;
  }
  return TextError{"usage: PRESET SAVE|RECALL|DELETE name"};
}

}  // namespace

std::variant<Command, TextRequest, TextError> ReadTextCommand(std::string_view line) {
  const std::vector<std::string> w = Words(line);
  const auto usage = [](const char* text) { return TextError{std::string("usage: ") + text}; };
  if (w.empty()) return TextError{"empty line; HELP lists the commands"};
  const std::string& verb = w[0];
  Command c;
  TextError error;
  // The size test makes an extra word fail the match: "GET X" runs on to the unknown command at
  // the end.
  if (verb == "GET" && w.size() == 1) return TextRequest::Get;
  if (verb == "SUBSCRIBE" && w.size() == 1) return TextRequest::Subscribe;
  if (verb == "HELP" && w.size() == 1) return TextRequest::Help;
  if (verb == "PRESETS" && w.size() == 1) return TextRequest::Presets;
  if (verb == "LABEL") return ReadLabel(w, line);
  if (verb == "PRESET") return ReadPreset(w, line);
  if (verb == "SET") {
    const DestinationEntry* destination = w.size() == 3 ? DestinationWord(w[1]) : nullptr;
    if (destination == nullptr) return usage("SET PGM|PST|AUX1|AUX2 n");
    c.kind = CommandKind::Crosspoint;
    c.dest = static_cast<int>(destination->destination);
    if (!Channel(w[2], destination->rangeMessage, c.channels[c.dest], error)) return error;
    return c;
  }
  // Must come before the plain TAKE. Six words are TAKE, ALL and one channel per destination,
  // which keeps w[2 + i] in range. "TAKE ALL 1" has three words, so it goes to the plain form,
  // where ALL is refused as a channel.
  if (verb == "TAKE" && w.size() == 6 && w[1] == "ALL") {
    c.kind = CommandKind::TakeAll;
    for (int i = 0; i < kDestinationCount; ++i) {
      const char* message = i < 2 ? MSG_PGM_PST_RANGE : kDestinations[i].rangeMessage;
      if (!Channel(w[2 + i], message, c.channels[i], error)) return error;
    }
    return c;
  }
  if (verb == "TAKE") {
    if (w.size() != 3) return usage("TAKE pgm pst, or TAKE ALL pgm pst aux1 aux2");
    c.kind = CommandKind::Take;
    for (int i = 0; i < 2; ++i) {
      if (!Channel(w[1 + i], MSG_PGM_PST_RANGE, c.channels[i], error)) return error;
    }
    return c;
  }
  if (verb == "BYPASS") {
    if (w.size() != 2 || (w[1] != "ON" && w[1] != "OFF")) return usage("BYPASS ON|OFF");
    c.kind = CommandKind::Bypass;
    c.on = w[1] == "ON";
    return c;
  }
  if (verb == "LOCK" || verb == "UNLOCK") return ReadLock(w);
  if (verb == "TX-START" && w.size() == 1) {
    c.kind = CommandKind::TxStart;
    return c;
  }
  if (verb == "REFRESH" && w.size() == 1) {
    c.kind = CommandKind::Refresh;
    return c;
  }
  return TextError{"unknown command; HELP lists the commands"};
}

bool LooksLikeHttp(std::string_view line) {
  // METHOD SP TARGET SP HTTP/...
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos || first == 0) return false;
  for (std::size_t i = 0; i < first; ++i) {
    if (!std::isupper(static_cast<unsigned char>(line[i]))) return false;
  }
  // For "GET / HTTP/1.1" the blanks are at 3 and 5, and the five characters from 6 are "HTTP/". A
  // blank at the very end leaves an empty substr, not an exception.
  const std::size_t second = line.find(' ', first + 1);
  return second != std::string_view::npos && line.substr(second + 1, 5) == "HTTP/";
}

std::string StateWords(const SwitcherState& s) {
  std::string text = "seq=" + std::to_string(s.seq) + " line=" + LineConditionWord(s.line);
  for (int i = 0; i < kDestinationCount; ++i) {
    text += std::string(" ") + kDestinations[i].name + "=" + std::to_string(s.crosspoints[i]);
  }
  text += s.bypass ? " bypass=on" : " bypass=off";
  std::string locks;
  for (int i = 0; i < kDestinationCount; ++i) {
    if (s.locks[i]) locks += (locks.empty() ? "" : ",") + std::string(kDestinations[i].name);
  }
  text += " locks=" + (locks.empty() ? std::string("none") : locks);
  std::string attach;
  if (s.auxAttach[0]) attach = "aux1";
  if (s.auxAttach[1]) attach += attach.empty() ? "aux2" : ",aux2";
  text += " attach=" + (attach.empty() ? std::string("none") : attach);
  if (s.line != LineCondition::Up) text += " reason=\"" + s.reason + "\"";
  return text;
}

// Kept to one line, as an answer is one line; a command added to ReadTextCommand needs its words
// here too.
std::string TextHelp() {
  return "SET PGM|PST|AUX1|AUX2 n; TAKE pgm pst; TAKE ALL pgm pst aux1 aux2; BYPASS ON|OFF; "
         "LOCK|UNLOCK PGM|PST|AUX1|AUX2|ALL; TX-START; REFRESH; LABEL SOURCE n name; LABEL DEST PGM|PST|AUX1|AUX2 name; "
         "PRESET SAVE|RECALL|DELETE name; PRESETS; GET; SUBSCRIBE; HELP";
}

std::string StateLine(const SwitcherState& state) {
  const std::string by = state.by.empty() ? std::string() : " by=\"" + state.by + "\"";
  // The line end is added here because a pushed line is sent as it is, while a session's Answer
  // adds its own.
  return "STATE " + StateWords(state) + by + "\r\n";
}

std::string PresetsAnswer(const SwitcherState& state) {
  std::string text = "OK";
  for (const Preset& preset : state.names.presets) {
    text += " \"";
    for (const char c : preset.name) {
      // A quote or backslash inside a name gets a backslash, so that the closing quote can be told
      // from one in the name: A"B is written A\"B.
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += "\"=";
    for (int i = 0; i < kDestinationCount; ++i) text += (i == 0 ? "" : ",") + std::to_string(preset.crosspoints[i]);
  }
  return text;
}

std::string TextAnswer(const CommandResult& result) {
  // Every status but Accepted gives an ER line, which carries the message and not the state.
  if (result.status == CommandStatus::Accepted) return "OK " + StateWords(result.state);
  return std::string("ER ") + OutcomeOf(result.status).word + ": " + result.message;
}
