// The console's view inside the service: no window, only the values the
// console reads and sets. The line owner writes a command's values into the
// edits and lists before it runs the console's operation, and reads what a
// report set from them after. The console's log timers become deadlines
// the line owner's loop serves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console_view.h"

class ServiceView : public ConsoleView {
 public:
  std::string edits[CHANNEL_EDIT_COUNT] = {"0", "0", "0", "0"};
  int lists[NO_YES_LIST_COUNT] = {0, 0, 0, 0, 0, 0, 0};
  std::string lastMessage;  // the newest message the console showed

  std::string ChannelEditText(ChannelEdit e) override { return edits[static_cast<int>(e)]; }
  void SetChannelEditText(ChannelEdit e, const std::string& text) override { edits[static_cast<int>(e)] = text; }
  void FocusChannelEdit(ChannelEdit) override {}
  int ListSelection(NoYesList l) override { return lists[static_cast<int>(l)]; }
  void SelectListEntry(NoYesList l, int index) override { lists[static_cast<int>(l)] = index; }
  void ShowMessage(const std::string& text) override { lastMessage = text; }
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
