#include "platform/journal_stream.h"

// Windows has no journal stream: its services' lines go to a log file.
bool StandardErrorIsJournal() { return false; }
