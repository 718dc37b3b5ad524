// The service's operation log. The idle poll reads the switcher every second
// or so; logging each of those reads would write hundreds of thousands of
// lines a day that say nothing new. A poll's lines are held back and written
// only when the poll found a change or a failure; every other exchange is
// written as it happens. Held lines keep the time they were made.
//
// Each line is written through (WriteThroughLog): a client's answer is sent
// after its exchange's lines are in the file. The file is bounded by
// LogLimits; a failing write is told to the journal, once, and once more
// when writing works again.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "log/log_clock.h"
#include "log/through_log.h"
#include "log/operation_log.h"

// The log's trouble to the journal: an error when writing fails, a notice
// when it works again.
LogReport JournalLogReport();

class PollLog : public OperationLog {
 public:
  explicit PollLog(LogLimits limits = {}, LogReport report = JournalLogReport())
      : file_(clock_, limits, std::move(report)) {}

  bool Create() override { return file_.Create(); }
  void WriteLine(const std::string& text) override;
  void Flush() override { file_.Flush(); }
  // Held lines are written first: the line failing in the middle of a poll
  // closes the log, and what the poll found is then worth the log most.
  void Close() override;
  void SetFolder(const std::string& folder) override { file_.SetFolder(folder); }
  std::string Folder() const override { return file_.Folder(); }

  // From here, lines are held until Release or Discard.
  void Hold() { holding_ = true; }
  // Writes the held lines, each with the time it was made, and stops holding.
  void Release();
  // Drops the held lines and stops holding.
  void Discard();

 private:
  // The system's time, or the time of the held line being written.
  class ReplayClock : public LogClock {
   public:
    std::time_t Now() const override { return replaying_ ? at_ : SystemLogClock().Now(); }
    bool replaying_ = false;
    std::time_t at_ = 0;
  };

  ReplayClock clock_;
  WriteThroughLog file_;
  bool holding_ = false;
  std::vector<std::pair<std::time_t, std::string>> held_;
};
