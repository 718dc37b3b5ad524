// CVEK_RT_Com_M2100Dlg: the console window, a thin view on the console core.
// It builds its controls from the window template, implements the core's
// window services with widgets, binds every button to its operation, and
// turns its two timers into the core's log steps.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <map>

#include "ports/default_platform.h"
#include "console/console.h"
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

 private:
  void BuildControls();
  void BindButtons();
  void OnInitDialog();

  Console console_;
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
