// CVEK_RT_Com_M2100Dlg: the console window, a thin view on the console core.
// It builds its controls from the window template, implements the core's
// window services with widgets, binds every button to its operation, and
// turns its two timers into the core's log steps. Each operation runs on the
// window's thread; while it waits on the line the window goes on handling
// its events every 20 ms of the wait (PumpingSerialPlatform), painting
// and answering the desktop, and takes no input until the operation ends.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

#include "ports/default_platform.h"
#include "console/console.h"
#include "serial/stoppable_serial_platform.h"
#include "ui/message_presenter.h"
#include "ui/pumping_serial_platform.h"

class QAction;
class QTimer;
class SelectionCombo;
class TrafficWindow;

class CVEK_RT_Com_M2100Dlg : public QDialog, public ConsoleView {
  Q_OBJECT

 public:
  explicit CVEK_RT_Com_M2100Dlg(SerialPlatform& platform = DefaultSerialPlatform(), QWidget* parent = nullptr);
  ~CVEK_RT_Com_M2100Dlg() override;

  // Replaces the message boxes (for tests); nullptr brings them back.
  void SetMessagePresenter(MessagePresenter* presenter);
  QWidget* Control(int id) const;
  QAction* AboutAction() const { return about_; }
  QAction* OpenLogFolderAction() const { return openLogFolder_; }
  QAction* TrafficAction() const { return traffic_; }
  // The traffic window, made when first opened (nullptr before).
  TrafficWindow* Traffic() const { return trafficWindow_; }
  // Opens the traffic window, or brings it up.
  void ShowTraffic();
  // Replaces what opens a folder in the file manager (for tests); it says
  // whether the folder could be opened.
  void SetFolderOpener(std::function<bool(const QString&)> opener) { openFolder_ = std::move(opener); }
  Console& Core() { return console_; }
  // Runs a button's operation and returns when it has ended; meanwhile the
  // window paints but takes no input, and a second operation started from
  // anywhere does nothing.
  void RunOperation(int controlId);
  // An operation is running.
  bool Operating() const { return operating_; }
  // Opens the About box modally.
  void ShowAbout();
  // Shows the log folder in the file manager, making it first if need be.
  void OpenLogFolder();
  // One message naming the ports file's ignored lines; none when it has none.
  void ShowPortsFileWarnings(const std::vector<std::string>& warnings);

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

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Closing during an operation stops its exchange first.
  void closeEvent(QCloseEvent* event) override;
  // While an operation runs: the window's input is dropped.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A deletion asked for during an operation waits for its end.
  bool event(QEvent* event) override;

 private:
  // Between two slices of a wait on the line: handles the window's pending
  // events without waiting; false once the window is closing.
  bool DispatchPending();
  // A log timer fired: its step runs now, unless the operation is in the
  // middle of its exchange, when it waits for the operation's end.
  void OnLogTimer(unsigned id);
  void ShowBusyCursor();
  void HideBusyCursor();

  void BuildControls();
  void BindButtons();
  void OnInitDialog();

  bool stopping_ = false;  // the window is closing: the exchange ends
  bool operating_ = false;
  bool dispatching_ = false;  // in DispatchPending: no second one inside it
  bool deleteAfterOperation_ = false;  // a deleteLater came during the operation
  PumpingSerialPlatform pumping_;
  StoppableSerialPlatform stoppable_;  // over the pumping: a stopped exchange no longer pumps
  Console console_;
  std::vector<unsigned> dueTimers_;  // log steps held back until the operation ends
  QTimer* busyDelay_ = nullptr;
  bool busyCursor_ = false;
  std::map<int, QWidget*> controls_;
  QLineEdit* edits_[CHANNEL_EDIT_COUNT] = {};
  SelectionCombo* lists_[NO_YES_LIST_COUNT] = {};
  SelectionCombo* comList_ = nullptr;
  std::map<unsigned, QTimer*> timers_;
  BoxMessagePresenter boxes_;
  MessagePresenter* presenter_ = &boxes_;
  QAction* about_ = nullptr;
  QAction* openLogFolder_ = nullptr;
  QAction* traffic_ = nullptr;
  TrafficWindow* trafficWindow_ = nullptr;
  std::function<bool(const QString&)> openFolder_;
  int openMessages_ = 0;
  // The edit whose entry was refused, until the operator moves on from it.
  QPointer<QLineEdit> refusedEdit_;
};
