/*
 * Holds a poll's lines in memory with their times, then replays them through the file log or drops
 * them.
 */
#include "service/core/poll_log.h"

#include "service/core/journal.h"

LogReport JournalLogReport() {
  return [](bool working, const std::string& text) {
    WriteJournal(working ? JournalPriority::kInfo : JournalPriority::kError, "m2100d: " + text);
  };
}

void PollLog::WriteLine(const std::string& text) {
  if (!holding_) {
    file_.WriteLine(text);
    return;
  }
  // A poll logs a few lines; a bound all the same, should one never end.
  constexpr std::size_t kMostHeld = 256;
  // Past 256 held lines the newer ones are dropped and the earliest kept.
  if (held_.size() < kMostHeld) held_.emplace_back(SystemLogClock().Now(), text);
}

void PollLog::Release() {
  holding_ = false;
  clock_.replaying_ = true;
  for (const auto& [at, text] : held_) {
    // Set before the write, since `file_` takes the time from `clock_`.
    clock_.at_ = at;
    file_.WriteLine(text);
  }
  clock_.replaying_ = false;
  held_.clear();
}

void PollLog::Discard() {
  holding_ = false;
  held_.clear();
}

void PollLog::Close() {
  if (holding_) Release();
  file_.Close();
}
