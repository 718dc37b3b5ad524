// The service's lines for its journal: standard error, one whole line per
// call, prefixed with sd-daemon(3)'s "<N>" priority when standard error is
// systemd's journal stream (StandardErrorIsJournal), plain text otherwise,
// for a person at a terminal.
#pragma once

#include <string>

enum class JournalPriority { kError = 3, kWarning = 4, kInfo = 6 };

// `text` as written: "<N>" + text when `journal`, then a newline.
std::string JournalLineText(JournalPriority priority, const std::string& text, bool journal);

// Writes the line to standard error at once, from any thread; lines from
// two threads never mix.
void WriteJournal(JournalPriority priority, const std::string& text);
