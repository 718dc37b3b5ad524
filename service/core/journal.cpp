/*
 * Formats a journal line and writes it whole to the error stream, one thread at a time.
 */
#include "service/core/journal.h"

#include <mutex>
#include <ostream>

#include "platform/console_text.h"
#include "platform/journal_stream.h"

std::string JournalLineText(JournalPriority priority, const std::string& text, bool journal) {
  std::string line;
  if (journal) line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  return line + text + "\n";
}

void WriteJournal(JournalPriority priority, const std::string& text) {
  static std::mutex mutex;
  // Built before the lock is taken, so other threads wait only for the write itself.
  const std::string line = JournalLineText(priority, text, StandardErrorIsJournal());
  const std::lock_guard<std::mutex> lock(mutex);
  ConsoleErrors() << line << std::flush;
}
