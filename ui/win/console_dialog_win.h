// CVEK_RT_Com_M2100Dlg on Windows: the console window as a native dialog, a
// thin view on the console core. It is built from the window's control
// table, implements the core's window services with the dialog's controls,
// passes every button to the core and its timers to the log steps, and
// offers the About box and the log folder in the system menu. Each
// operation runs on a worker thread while the dialog goes on pumping its
// messages (painting, the desktop's WM_NULL pings, accessibility); the
// worker's calls on the window come back to the dialog's thread
// (MarshalledView), and the window takes no input until it ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ports/default_platform.h"
#include "console/console.h"
#include "serial/stoppable_serial_platform.h"
#include "ui/marshalled_view.h"
#include "ui/operation_worker.h"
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
  // Runs a button's operation on a worker thread, pumping the dialog's
  // messages until it ends; a second one started meanwhile does nothing.
  void RunOperation(int controlId);
  // Runs `call` on the dialog's thread and returns when it has run.
  void ToWindow(const std::function<void()>& call);
  // Queues `call` for the dialog's thread (runs it at once there).
  void PostToWindow(std::function<void()> call);
  // Runs the calls the worker queued and the dialog has not run yet.
  void RunPostedCalls();
  // A log timer fired: its step runs now, unless the worker may be using
  // the console, when it waits for the operation's end.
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
  std::atomic<bool> stopping_{false};  // the window is closing: the exchange ends
  StoppableSerialPlatform stoppable_;
  MarshalledView marshalled_;
  Console console_;
  TrafficWindowWin traffic_{console_.Traffic()};
  bool operating_ = false;     // a worker runs an operation
  bool inWindowCall_ = false;  // ... and waits for a call it passed here
  std::vector<unsigned> dueTimers_;  // log steps held back until the operation ends
  bool busyCursor_ = false;
  OperationWorker worker_;  // last: it ends first, idle, before what it works on
  HHOOK keyFilter_ = nullptr;
};

// The application's name: the executable's file name without its extension,
// the caption of every message.
std::wstring ApplicationName();
