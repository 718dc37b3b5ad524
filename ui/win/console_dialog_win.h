// CVEK_RT_Com_M2100Dlg on Windows: the console window as a native dialog, a
// thin view on the console core. It is built from the window's control
// table, implements the core's window services with the dialog's controls,
// passes every button to the core and its timers to the log steps, and
// offers the About box and the log folder in the system menu. Each
// operation runs on the dialog's thread; while it waits on the line the
// dialog goes on pumping its messages every 20 ms of the wait
// (PumpingSerialPlatform: painting, the desktop's WM_NULL pings,
// accessibility), and the window takes no input until the operation ends.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ports/default_platform.h"
#include "console/console.h"
#include "serial/stoppable_serial_platform.h"
#include "ui/pumping_serial_platform.h"
#include "ui/win/accessible_descriptions.h"
#include "ui/win/traffic_window_win.h"

class CVEK_RT_Com_M2100Dlg : public ConsoleView {
 public:
  explicit CVEK_RT_Com_M2100Dlg(SerialPlatform& platform = DefaultSerialPlatform());
  // Runs the window modally; returns IDOK or IDCANCEL.
  INT_PTR DoModal();
  Console& Core() { return console_; }
  // Shown once the window is up: one message naming the ports file's
  // ignored lines; none when it has none.
  void SetPortsFileWarnings(std::vector<std::string> warnings) { portsFileWarnings_ = std::move(warnings); }

  // --- ConsoleView ---
  std::string ChannelEditText(ChannelEdit edit) override;
  void SetChannelEditText(ChannelEdit edit, const std::string& text) override;
  void FocusChannelEdit(ChannelEdit edit) override;
  int ListSelection(NoYesList list) override;
  void SelectListEntry(NoYesList list, int index) override;
  void ShowMessage(const std::string& text) override;
  void EnableControl(int id, bool enable) override;
  void SetTimer(unsigned id, unsigned periodMs) override;
  void KillTimer(unsigned id) override;
  int ComListSelection() override;

 private:
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog();
  void OnCommand(int id, int notification);
  // Runs a button's operation, the dialog's messages pumped while it waits
  // on the line; a second one started meanwhile does nothing.
  void RunOperation(int controlId);
  // Between two slices of a wait on the line: handles the messages that
  // are pending, without waiting; false once the window is closing.
  bool DispatchPending();
  // A log timer fired: its step runs now, unless the operation is in the
  // middle of its exchange, when it waits for the operation's end.
  void OnLogTimer(unsigned id);
  // The operator's input to this window, dropped while an operation runs.
  bool IsInputToThisWindow(const MSG& message) const;
  bool OnPaint();
  void ShowAbout();
  // Shows the log folder in the file manager, making it first if need be.
  void OpenLogFolder();
  // Opens the traffic window beside the console, or brings it up.
  void ShowTraffic();
  // Ctrl+T anywhere in the console opens the traffic window.
  static LRESULT CALLBACK KeyFilter(int code, WPARAM wParam, LPARAM lParam);
  // Where the COM list's entries lead: a tooltip for the current entry, an
  // accessible description for each entry and for the list.
  void DescribeComList();
  void UpdateComListTip();

  HWND m_hWnd = nullptr;
  HICON m_hIcon = nullptr;
  HWND comTip_ = nullptr;
  std::wstring comTipText_;
  AccessibleDescriptions descriptions_;
  std::vector<std::string> portsFileWarnings_;
  bool stopping_ = false;  // the window is closing: the exchange ends
  bool operating_ = false;
  bool dispatching_ = false;  // in DispatchPending: no second one inside it
  bool inMessage_ = false;    // a message box is open: the console is still
  bool quit_ = false;         // a WM_QUIT came while pumping: posted again at the end
  WPARAM quitCode_ = 0;
  PumpingSerialPlatform pumping_;
  StoppableSerialPlatform stoppable_;  // over the pumping: a stopped exchange no longer pumps
  Console console_;
  TrafficWindowWin traffic_{console_.Traffic()};
  std::vector<unsigned> dueTimers_;  // log steps held back until the operation ends
  bool busyCursor_ = false;
  HHOOK keyFilter_ = nullptr;
};

// The application's name: the executable's file name without its extension,
// the caption of every message.
std::wstring ApplicationName();
