// CVEK_RT_Com_M2100Dlg: the console window, a thin view on the console core.
// It builds its controls from the window template, implements the core's
// window services with widgets, binds every button to its operation, and
// turns its two timers into the core's log steps. Each operation runs on a
// worker thread while the window goes on painting and answering the
// desktop; the worker's calls on the window come back to the window's
// thread (MarshalledView), and the window takes no input until it ends.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include "ports/default_platform.h"
#include "console/console.h"
#include "serial/stoppable_serial_platform.h"
#include "ui/marshalled_view.h"
#include "ui/operation_worker.h"
#include "ui/message_presenter.h"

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
  // Runs a button's operation on a worker thread and returns when it has
  // ended; meanwhile the window paints but takes no input, and a second
  // operation started from anywhere does nothing.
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

 private:
  // Runs `call` on the window's thread and returns when it has run.
  void ToWindow(const std::function<void()>& call);
  // Queues `call` for the window's thread (runs it at once there).
  void PostToWindow(std::function<void()> call);
  // A log timer fired: its step runs now, unless the worker may be using
  // the console, when it waits for the operation's end.
  void OnLogTimer(unsigned id);
  void ShowBusyCursor();
  void HideBusyCursor();

  void BuildControls();
  void BindButtons();
  void OnInitDialog();

  std::atomic<bool> stopping_{false};  // the window is closing: the exchange ends
  StoppableSerialPlatform stoppable_;
  MarshalledView marshalled_;
  Console console_;
  bool operating_ = false;     // a worker runs an operation
  bool inWindowCall_ = false;  // ... and waits for a call it passed here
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
  OperationWorker worker_;  // last: it ends first, idle, before what it works on
};
