// The traffic window on Windows: the console's record of the line's traffic
// in a ListView in report mode (a virtual list, so that 10,000 rows cost
// nothing until shown), built in memory like the console window; modeless,
// beside it, hidden rather than destroyed when closed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "console/traffic.h"
#include "ui/win/modeless_dialog_keys.h"

class TrafficWindowWin : public TrafficObserver {
 public:
  explicit TrafficWindowWin(TrafficLog& traffic) : traffic_(traffic) {}
  ~TrafficWindowWin() override;
  TrafficWindowWin(const TrafficWindowWin&) = delete;
  TrafficWindowWin& operator=(const TrafficWindowWin&) = delete;

  // Makes the window the first time, then shows it and brings it up.
  void Show(HWND owner);
  HWND Handle() const { return hwnd_; }

  void OnTrafficRecord(const TrafficRecord& record) override;
  void OnTrafficChanged() override;

 private:
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInit();
  void Layout();
  // Brings the list up to the record: rows added, dropped from the front or
  // cleared. The selection stays on its records and the view on the record
  // at its top; only a view that showed the newest row follows the new ones.
  void Follow();
  // Scrolls the list so that `row` is its top row.
  void ScrollToTop(int row);
  void Copy();
  void Save();
  HWND List() const;

  TrafficLog& traffic_;
  HWND hwnd_ = nullptr;
  std::uint64_t shownFirst_ = 0;  // the record on the list's first row
  ModelessDialogKeys keys_;
  std::wstring cell_;  // the text a list cell asked for, kept while it is drawn
};
