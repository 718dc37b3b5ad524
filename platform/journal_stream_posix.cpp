#include <sys/stat.h>
#include <unistd.h>

#include "platform/journal_stream.h"
#include "platform/system_text.h"

bool StandardErrorIsJournal() {
  static const bool journal = [] {
    const auto value = EnvironmentText("JOURNAL_STREAM");
    struct stat st {};
    return value && fstat(STDERR_FILENO, &st) == 0 &&
           JournalStreamNames(*value, static_cast<unsigned long long>(st.st_dev),
                              static_cast<unsigned long long>(st.st_ino));
  }();
  return journal;
}
