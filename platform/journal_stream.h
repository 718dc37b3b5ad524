// Whether standard error is systemd's journal stream: systemd sets
// JOURNAL_STREAM to "DEVICE:INODE" of the stream it connects, and a program
// whose standard error is still that stream may prefix its lines with
// sd-daemon(3)'s "<N>" priorities. Anything else (a terminal, a file, a
// pipe the program's stderr was moved to) gets plain text.
#pragma once

#include <string>

// Read once, at the first call. Never true on Windows.
bool StandardErrorIsJournal();

// Whether `value` ("DEVICE:INODE", both decimal) names the file `device`,
// `inode`.
bool JournalStreamNames(const std::string& value, unsigned long long device, unsigned long long inode);
