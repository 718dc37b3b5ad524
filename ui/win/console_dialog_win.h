// CVEK_RT_Com_M2100Dlg on Windows: the console window as a native dialog, a
// thin view on the console core. It is built from the window's control
// table, implements the core's window services with the dialog's controls,
// passes every button to the core and its timers to the log steps, and
// offers the About box and the log folder in the system menu.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ports/default_platform.h"
#include "console/console.h"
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
  Console console_;
  TrafficWindowWin traffic_{console_.Traffic()};
  HHOOK keyFilter_ = nullptr;
};

// The application's name: the executable's file name without its extension,
// the caption of every message.
std::wstring ApplicationName();
