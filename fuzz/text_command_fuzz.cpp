// libFuzzer target: the text port's command reader. Any line gives a
// command, a request or an error with a reason, never a crash; and what it
// takes, written back as its canonical words ("SET PGM 5"), has the words
// of the line (letter case and blanks aside, numbers by value), with every
// channel 1 to 18.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "service/core/names.h"
#include "service/text/text_commands.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Cuts at spaces and tabs only and raises letters to upper case, so "set  pgm 5" gives SET, PGM
// and 5; a run of blanks adds no empty word. CheckName cuts the name the same way, which makes the
// two comparable word by word.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word, which would otherwise never be pushed.
  for (const char c : line + " ") {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      // toupper is undefined for a negative char, which a byte above 0x7F can be, hence the cast
      // to unsigned char.
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return words;
}

std::string Dest(int i) {
  static const char* const kNames[] = {"PGM", "PST", "AUX1", "AUX2"};
  Require(i >= 0 && i < 4);
  return kNames[i];
}

std::string Channel(int value) {
  Require(value >= 1 && value <= 18);
  return std::to_string(value);
}

// Rebuilds the command's fixed words from its fields, with Dest and Channel checking ranges on the
// way. For labels and presets the name is left out; CheckName compares it.
std::vector<std::string> Canonical(const Command& c) {
  switch (c.kind) {
    case CommandKind::Crosspoint:
      // Braced initialisers run left to right, so Dest has checked c.dest before it indexes
      // channels.
      return {"SET", Dest(c.dest), Channel(c.channels[c.dest])};
    case CommandKind::Take:
      return {"TAKE", Channel(c.channels[0]), Channel(c.channels[1])};
    case CommandKind::TakeAll:
      return {"TAKE", "ALL", Channel(c.channels[0]), Channel(c.channels[1]), Channel(c.channels[2]),
              Channel(c.channels[3])};
    case CommandKind::Bypass:
      return {"BYPASS", c.on ? "ON" : "OFF"};
    case CommandKind::Lock:
      return {c.on ? "LOCK" : "UNLOCK", Dest(c.dest)};
    case CommandKind::Locks:
      return {c.on ? "LOCK" : "UNLOCK", "ALL"};
    case CommandKind::TxStart:
      return {"TX-START"};
    case CommandKind::Refresh:
      return {"REFRESH"};
    case CommandKind::Label:
      Require(c.labels.size() == 1);
      if (c.labels[0].dest) return {"LABEL", "DEST", Dest(c.labels[0].index)};
      // A label's source index counts from 0, the line's channels from 1: index 4 is channel 5.
      return {"LABEL", "SOURCE", Channel(c.labels[0].index + 1)};
    case CommandKind::PresetSave:
      return {"PRESET", "SAVE"};
    case CommandKind::PresetRecall:
      return {"PRESET", "RECALL"};
    case CommandKind::PresetDelete:
      return {"PRESET", "DELETE"};
  }
  std::abort();
}

// The name a names command carries: a good one, and the rest of the line
// after the command's words (the same words, letter case aside).
void CheckName(const Command& c, const std::vector<std::string>& words, std::size_t leading) {
  const std::string& name = c.kind == CommandKind::Label ? c.labels[0].name : c.name;
  Require(!NameProblem(name));
  const std::vector<std::string> nameWords = Split(name);
  // For "LABEL SOURCE 5 Cam One" leading is 3 and the name has 2 words, so the line must have 5.
  // The equal count also keeps words[leading + i] in bounds.
  Require(words.size() == leading + nameWords.size());
  for (std::size_t i = 0; i < nameWords.size(); ++i) Require(words[leading + i] == nameWords[i]);
}

bool SameWord(const std::string& canonical, const std::string& given) {
  const bool number = canonical.find_first_not_of("0123456789") == std::string::npos;
  if (!number) return canonical == given;
  // The digit and length tests come before stoi, which would throw on an empty or overlong word.
  // 05 and 005 both match 5, but 0005 has four digits and fails.
  return !given.empty() && given.find_first_not_of("0123456789") == std::string::npos && given.size() <= 3 &&
         std::stoi(given) == std::stoi(canonical);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  (void)LooksLikeHttp(line);
  const auto read = ReadTextCommand(line);
  const std::vector<std::string> words = Split(line);
  if (const auto* error = std::get_if<TextError>(&read)) {
    Require(!error->reason.empty());
  } else if (const auto* request = std::get_if<TextRequest>(&read)) {
    static const char* const kRequests[] = {"GET", "SUBSCRIBE", "HELP", "PRESETS"};
    // The request's enum value indexes kRequests, so the array must keep the order of TextRequest.
    Require(words.size() == 1 && words[0] == kRequests[static_cast<int>(*request)]);
  } else {
    const Command& c = std::get<Command>(read);
    const std::vector<std::string> canonical = Canonical(c);
    const bool named = c.kind == CommandKind::Label || c.kind == CommandKind::PresetSave ||
                       c.kind == CommandKind::PresetRecall || c.kind == CommandKind::PresetDelete;
    // A name adds at least one word; other commands allow no extra. Either way words is no shorter
    // than canonical, which the loop below relies on.
    Require(named ? words.size() > canonical.size() : canonical.size() == words.size());
    for (std::size_t i = 0; i < canonical.size(); ++i) Require(SameWord(canonical[i], words[i]));
    if (named) CheckName(c, words, canonical.size());
  }
  return 0;
}
