// The text port's commands: one a line, words in any letter case.
//   SET PGM|PST|AUX1|AUX2 n    TAKE pgm pst    TAKE ALL pgm pst aux1 aux2
//   BYPASS ON|OFF    LOCK dest|ALL    UNLOCK dest|ALL    TX-START    REFRESH
//   LABEL SOURCE n name    LABEL DEST PGM|PST|AUX1|AUX2 name
//   PRESET SAVE|RECALL|DELETE name    PRESETS
//   GET    SUBSCRIBE    HELP
// A name is the rest of the line, its case and inner blanks kept.
// Client bytes are input: any line gives a command, a request or an error.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "service/core/command.h"
#include "service/core/switcher_state.h"

enum class TextRequest { Get, Subscribe, Help, Presets };

struct TextError {
  std::string reason;
};

// `line` without its line end.
std::variant<Command, TextRequest, TextError> ReadTextCommand(std::string_view line);

// A first line that is an HTTP request line ("GET / HTTP/1.1"): a browser
// page must not be able to speak to the text port.
bool LooksLikeHttp(std::string_view line);

// The state as one line of words, for "OK" and "STATE" lines:
// "seq=42 line=up pgm=1 pst=2 aux1=3 aux2=4 bypass=off locks=pgm,aux1 attach=aux1"
// (locks and attach "none" when empty; a line not up adds reason="...").
std::string StateWords(const SwitcherState& state);

// A subscriber's line for a change of state: "STATE " + StateWords, then
// what made the change, by="http 127.0.0.1:40112" (when known), CR LF.
std::string StateLine(const SwitcherState& state);

// A command's answer, without its line end: "OK " + the state's words, or
// "ER <word>: <message>" with the outcome table's word ("ER no-reply: ...").
std::string TextAnswer(const CommandResult& result);

// What PRESETS answers, one line: "OK" and each preset as
// "NAME"=pgm,pst,aux1,aux2 ('"' and '\\' in a name escaped with '\\').
std::string PresetsAnswer(const SwitcherState& state);

// What HELP answers, one line.
std::string TextHelp();
