// What the console core needs of its window: the window services (channel
// edits, No/Yes lists, modal messages), enabling controls, the two timers and
// the COM choice. The windows, the command-line client and the tests each
// implement it.
#pragma once

#include <string>

// The four channel edits, in the order the reading service takes them.
enum class ChannelEdit { Pgm, Pst, Aux1, Aux2 };
constexpr int CHANNEL_EDIT_COUNT = 4;

// The seven No/Yes lists ("No" at index 0, "Yes" at index 1).
enum class NoYesList { Bypass, PgmLock, PstLock, Aux1Lock, Aux2Lock, Aux1Att, Aux2Att };
constexpr int NO_YES_LIST_COUNT = 7;

constexpr int NO_SELECTION = -1;

class ConsoleView {
 public:
  virtual ~ConsoleView() = default;

  virtual std::string ChannelEditText(ChannelEdit edit) = 0;
  virtual void SetChannelEditText(ChannelEdit edit, const std::string& text) = 0;
  // After a refused entry: focus the edit with all its text selected.
  virtual void FocusChannelEdit(ChannelEdit edit) = 0;
  // The index of the list's selection, or NO_SELECTION.
  virtual int ListSelection(NoYesList list) = 0;
  virtual void SelectListEntry(NoYesList list, int index) = 0;
  // Modal: returns when the operator has dismissed the message. Timer events
  // may be delivered meanwhile.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void EnableControl(int id, bool enable) = 0;
  // Starting a running timer restarts its period.
  virtual void SetTimer(unsigned id, unsigned periodMs) = 0;
  virtual void KillTimer(unsigned id) = 0;
  // Index of the COM list's selection ("Com1" is 0), or NO_SELECTION.
  virtual int ComListSelection() = 0;
};
