// The console's view in a program with no window: nothing to show, nothing
// to read. The log's timers become deadlines the program serves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console_view.h"

class ProgramView : public ConsoleView {
 public:
  std::string ChannelEditText(ChannelEdit) override { return "0"; }
  void SetChannelEditText(ChannelEdit, const std::string&) override {}
  void FocusChannelEdit(ChannelEdit) override {}
  int ListSelection(NoYesList) override { return 0; }
  void SelectListEntry(NoYesList, int) override {}
  void ShowMessage(const std::string&) override {}
  void EnableControl(int, bool) override {}
  void SetTimer(unsigned id, unsigned periodMs) override;
  void KillTimer(unsigned id) override;
  int ComListSelection() override { return 0; }

  // The ids of the timers due at `nowMs` (a MonotonicMs reading), each then
  // started on its next period.
  std::vector<unsigned> DueTimers(std::int64_t nowMs);
  // The earliest deadline of a running timer, or -1 when none runs.
  std::int64_t NextDeadline() const;

 private:
  struct Timer {
    unsigned id;
    unsigned periodMs;
    std::int64_t dueMs;
  };
  std::vector<Timer> timers_;
};
