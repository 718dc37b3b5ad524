#include "ui/console_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "console/com_list.h"
#include "console/controls.h"
#include "console/destinations.h"
#include "console/log_folder.h"
#include "ports/com_name.h"
#include "ui/about_dialog.h"
#include "ui/app_icon.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/selection_combo.h"
#include "ui/traffic_window.h"

namespace {

using namespace dialog_template;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// An exchange that lasts longer than this shows the busy cursor.
constexpr int kBusyCursorDelayMs = 200;

// The input a window takes from the operator.
bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:  // dead keys, compose and CJK input come this way
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

CVEK_RT_Com_M2100Dlg::CVEK_RT_Com_M2100Dlg(SerialPlatform& platform, QWidget* parent)
    : QDialog(parent),
      pumping_(platform, [this] { return DispatchPending(); }),
      stoppable_(pumping_, [this] { return stopping_; }),
      console_(*this, stoppable_) {
  setWindowTitle(Text(WINDOW_CAPTION));
  // A caption with the system menu and a resizable frame; no minimise or
  // maximise button.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowIcon(AppIcon());
  const QFont dialogFont(Text(FONT_FAMILY), FONT_POINTS);
  setFont(dialogFont);
  const DialogUnits du(dialogFont);
  resize(du.X(WINDOW_WIDTH), du.Y(WINDOW_HEIGHT));

  BuildControls();
  BindButtons();

  about_ = new QAction(Text(about_template::MENU_TEXT), this);
  about_->setShortcut(QKeySequence(Qt::Key_F1));
  about_->setShortcutContext(Qt::WindowShortcut);
  connect(about_, &QAction::triggered, this, &CVEK_RT_Com_M2100Dlg::ShowAbout);
  addAction(about_);
  openLogFolder_ = new QAction(Text(OPEN_LOG_FOLDER_TEXT), this);
  connect(openLogFolder_, &QAction::triggered, this, &CVEK_RT_Com_M2100Dlg::OpenLogFolder);
  addAction(openLogFolder_);
  traffic_ = new QAction(Text(TRAFFIC_TEXT), this);
  traffic_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  traffic_->setShortcutContext(Qt::WindowShortcut);
  connect(traffic_, &QAction::triggered, this, &CVEK_RT_Com_M2100Dlg::ShowTraffic);
  addAction(traffic_);
  openFolder_ = [](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
  busyDelay_ = new QTimer(this);
  busyDelay_->setSingleShot(true);
  busyDelay_->setInterval(kBusyCursorDelayMs);
  connect(busyDelay_, &QTimer::timeout, this, &CVEK_RT_Com_M2100Dlg::ShowBusyCursor);

  OnInitDialog();
}

// The window leaves the log file to the end of the process, which flushes
// and closes it; the port object closes the device. The traffic window goes
// first: it observes the console's record, which goes with the console,
// before the widget tree would take the traffic window down.
CVEK_RT_Com_M2100Dlg::~CVEK_RT_Com_M2100Dlg() { delete trafficWindow_; }

void CVEK_RT_Com_M2100Dlg::BuildControls() {
  const DialogUnits du(font());
  // Group boxes first: they lie beneath the controls they frame.
  for (std::size_t i = 0; i < kGroupBoxCount; ++i) {
    const GroupBox& g = kGroupBoxes[i];
    auto* box = new QGroupBox(Text(g.title), this);
    box->setGeometry(du.Rect(g.x, g.y, g.width, g.height));
    box->setAccessibleName(Text(g.title));
    box->setFocusPolicy(Qt::NoFocus);
  }
  std::map<QString, QLabel*> labels;
  for (std::size_t i = 0; i < kLabelCount; ++i) {
    const Label& l = kLabels[i];
    auto* label = new QLabel(Text(l.text), this);
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    label->setGeometry(du.X(l.x), du.Y(l.y), label->width(), du.Y(LABEL_HEIGHT) + 2);
    labels[Text(l.text)] = label;
  }

  QWidget* previous = nullptr;
  for (std::size_t i = 0; i < kControlCount; ++i) {
    const dialog_template::Control& c = kControls[i];
    QWidget* w = nullptr;
    switch (c.kind) {
      case Kind::Edit: {
        auto* edit = new QLineEdit(this);
        w = edit;
        w->setGeometry(du.Rect(c.x, c.y, c.width, c.height));
        break;
      }
      case Kind::DropList: {
        auto* combo = new SelectionCombo(this);
        w = combo;
        w->setGeometry(du.Rect(c.x, c.y, c.width, DROP_LIST_CLOSED_HEIGHT));
        break;
      }
      case Kind::Button: {
        auto* button = new QPushButton(Text(c.text), this);
        button->setAutoDefault(false);  // Enter is the window's, not a button's
        w = button;
        w->setGeometry(du.Rect(c.x, c.y, c.width, c.height));
        break;
      }
    }
    w->setObjectName(QStringLiteral("control_%1").arg(c.id));
    w->setProperty("controlId", c.id);
    w->setFocusPolicy(Qt::StrongFocus);
    if (c.kind == Kind::Button) {
      w->setAccessibleName(Text(c.text));
    } else {
      // Edits and lists are named by the label beside them.
      w->setAccessibleName(Text(c.text));
      if (auto it = labels.find(Text(c.text)); it != labels.end()) it->second->setBuddy(w);
    }
    controls_[c.id] = w;
    if (previous != nullptr) setTabOrder(previous, w);
    previous = w;
  }

  for (const auto& d : kDestinations) {
    edits_[static_cast<int>(d.edit)] = static_cast<QLineEdit*>(controls_[d.editControl]);
  }
  for (const auto& c : kNoYesListControls) {
    lists_[static_cast<int>(c.list)] = static_cast<SelectionCombo*>(controls_[c.controlId]);
  }
  comList_ = static_cast<SelectionCombo*>(controls_[IDC_COM_LIST]);
}

void CVEK_RT_Com_M2100Dlg::BindButtons() {
  for (std::size_t i = 0; i < kOperationCount; ++i) {
    const int id = kOperations[i].controlId;
    connect(static_cast<QPushButton*>(controls_[id]), &QPushButton::clicked, this, [this, id] {
      RunOperation(id);
    });
  }
}

void CVEK_RT_Com_M2100Dlg::RunOperation(int controlId) {
  // A press that reaches a button while an operation runs (UI automation,
  // a screen reader, a message's own event loop, the events handled during
  // a wait) starts nothing.
  if (operating_) return;
  if (openMessages_ == 0) refusedEdit_ = nullptr;  // a new operation
  operating_ = true;
  qApp->installEventFilter(this);
  busyDelay_->start();
  pumping_.OperationStarts();
  console_.Press(controlId);
  busyDelay_->stop();
  HideBusyCursor();
  qApp->removeEventFilter(this);
  operating_ = false;
  // The log steps that came due meanwhile, each once.
  std::vector<unsigned> due;
  due.swap(dueTimers_);
  for (unsigned id : due) console_.OnTimer(id);
  // Asked again, for the loop the operation returns to: the caller (a
  // button's signal) still runs on this window's objects.
  if (std::exchange(deleteAfterOperation_, false)) QCoreApplication::postEvent(this, new QDeferredDeleteEvent());
}

bool CVEK_RT_Com_M2100Dlg::event(QEvent* event) {
  // The events handled during a wait run deferred deletions posted from
  // inside them: the window, its console and the exchange would go from
  // under the operation.
  if (event->type() == QEvent::DeferredDelete && operating_) {
    deleteAfterOperation_ = true;
    return true;
  }
  return QDialog::event(event);
}

bool CVEK_RT_Com_M2100Dlg::DispatchPending() {
  // Only an operation's waits pump (the window's own input is filtered out
  // then), and never inside one another. A close handled here ends the
  // dialog's loop only once the operation has returned to it; deferred
  // deletions wait for that loop too.
  if (!operating_ || dispatching_) return !stopping_;
  dispatching_ = true;
  QCoreApplication::processEvents(QEventLoop::AllEvents);  // what is pending; never waits
  dispatching_ = false;
  return !stopping_;
}

void CVEK_RT_Com_M2100Dlg::OnLogTimer(unsigned id) {
  // While a message is open the console is still: the step runs now, as it
  // always did. In the middle of an exchange it waits for the end.
  if (operating_ && openMessages_ == 0) {
    if (std::find(dueTimers_.begin(), dueTimers_.end(), id) == dueTimers_.end()) dueTimers_.push_back(id);
    return;
  }
  console_.OnTimer(id);
}

void CVEK_RT_Com_M2100Dlg::ShowBusyCursor() {
  if (busyCursor_ || !operating_ || openMessages_ > 0) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  busyCursor_ = true;
}

void CVEK_RT_Com_M2100Dlg::HideBusyCursor() {
  if (!busyCursor_) return;
  QApplication::restoreOverrideCursor();
  busyCursor_ = false;
}

bool CVEK_RT_Com_M2100Dlg::eventFilter(QObject* watched, QEvent* event) {
  if (!operating_ || !IsInput(event->type()) || !watched->isWidgetType()) return false;
  // Only this window's input: a message box the operation opens, and the
  // traffic window, take theirs.
  if (static_cast<QWidget*>(watched)->window() != this) return false;
  // An accepted override keeps the key from any shortcut too.
  if (event->type() == QEvent::ShortcutOverride) event->accept();
  return true;
}

void CVEK_RT_Com_M2100Dlg::closeEvent(QCloseEvent* event) {
  // The exchange ends at its next port call, its message is not shown, and
  // the dialog's loop ends once the operation has returned to it.
  if (operating_) stopping_ = true;
  QDialog::closeEvent(event);
}

void CVEK_RT_Com_M2100Dlg::OnInitDialog() {
  console_.UpdateData(false);  // "0" in the four edits
  for (int n = 1; n <= COM_PORT_COUNT; ++n) {
    comList_->addItem(QStringLiteral("Com%1").arg(n));
    const QString leadsTo = QString::fromStdString(ComEntryDescription(n));
    comList_->setItemData(n - 1, leadsTo, Qt::ToolTipRole);
    comList_->setItemData(n - 1, leadsTo, Qt::AccessibleDescriptionRole);
  }
  // The closed list shows where its current entry leads, too.
  connect(comList_, &QComboBox::currentIndexChanged, this, [this](int index) {
    comList_->setToolTip(index >= 0 ? comList_->itemData(index, Qt::ToolTipRole).toString() : QString());
  });
  comList_->Select(0);
  comList_->setToolTip(comList_->itemData(0, Qt::ToolTipRole).toString());
  for (SelectionCombo* list : lists_) {
    list->addItem(QStringLiteral("No"));
    list->addItem(QStringLiteral("Yes"));
    list->Select(0);
  }
  console_.EnableControls(false);
}

void CVEK_RT_Com_M2100Dlg::SetMessagePresenter(MessagePresenter* presenter) {
  presenter_ = presenter != nullptr ? presenter : &boxes_;
}

QWidget* CVEK_RT_Com_M2100Dlg::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CVEK_RT_Com_M2100Dlg::ShowAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CVEK_RT_Com_M2100Dlg::ShowPortsFileWarnings(const std::vector<std::string>& warnings) {
  const std::string text = PortsFileWarningText(warnings);
  if (!text.empty()) ShowMessage(text);
}

void CVEK_RT_Com_M2100Dlg::ShowTraffic() {
  // Modeless, beside the console; hidden, not destroyed, when closed, so that
  // it keeps its place and size for the session.
  if (trafficWindow_ == nullptr) trafficWindow_ = new TrafficWindow(console_.Traffic(), this);
  trafficWindow_->show();
  trafficWindow_->raise();
  trafficWindow_->activateWindow();
}

void CVEK_RT_Com_M2100Dlg::OpenLogFolder() {
  const std::string folder = console_.LogFolder();
  if (const std::string failure = PrepareLogFolder(folder); !failure.empty()) {
    ShowMessage(failure);
    return;
  }
  if (!openFolder_(QFileInfo(QString::fromStdString(folder)).absoluteFilePath())) {
    ShowMessage(LogFolderFailureText(folder, "no file manager took it"));
  }
}

std::string CVEK_RT_Com_M2100Dlg::ChannelEditText(ChannelEdit edit) {
  return edits_[static_cast<int>(edit)]->text().toStdString();
}

void CVEK_RT_Com_M2100Dlg::SetChannelEditText(ChannelEdit edit, const std::string& text) {
  edits_[static_cast<int>(edit)]->setText(QString::fromStdString(text));
}

void CVEK_RT_Com_M2100Dlg::FocusChannelEdit(ChannelEdit edit) {
  QLineEdit* e = edits_[static_cast<int>(edit)];
  e->setFocus();
  e->selectAll();
  refusedEdit_ = e;
}

int CVEK_RT_Com_M2100Dlg::ListSelection(NoYesList list) { return lists_[static_cast<int>(list)]->Selection(); }

void CVEK_RT_Com_M2100Dlg::SelectListEntry(NoYesList list, int index) {
  lists_[static_cast<int>(list)]->Select(index);
}

void CVEK_RT_Com_M2100Dlg::ShowMessage(const std::string& text) {
  // The window takes no input while a message is open, and says so to
  // assistive technology; a message shown from a timer inside another one
  // leaves it disabled until the outer one closes.
  // As on Windows, a refused entry keeps the focus with its whole text
  // selected through the messages that follow it: the disabled window takes
  // the focus away, and a QLineEdit drops its selection then.
  // A window closing during the operation shows no more of its messages.
  if (stopping_) return;
  const QPointer<QLineEdit> refused = refusedEdit_;
  refusedEdit_ = nullptr;
  ++openMessages_;
  setEnabled(false);
  HideBusyCursor();
  presenter_->Show(this, QApplication::applicationName(), QString::fromStdString(text));
  if (--openMessages_ != 0) return;
  setEnabled(true);
  if (operating_) busyDelay_->start();
  if (refused != nullptr && refused->isEnabled()) {
    refused->setFocus();
    refused->selectAll();
    refusedEdit_ = refused;
  }
}

void CVEK_RT_Com_M2100Dlg::EnableControl(int id, bool enable) {
  if (QWidget* w = Control(id)) w->setEnabled(enable);
}

void CVEK_RT_Com_M2100Dlg::SetTimer(unsigned id, unsigned periodMs) {
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, id] { OnLogTimer(id); });
  }
  timer->start(static_cast<int>(periodMs));  // restarts a running timer's period
}

void CVEK_RT_Com_M2100Dlg::KillTimer(unsigned id) {
  if (auto it = timers_.find(id); it != timers_.end()) it->second->stop();
}

int CVEK_RT_Com_M2100Dlg::ComListSelection() { return comList_->Selection(); }

void CVEK_RT_Com_M2100Dlg::keyPressEvent(QKeyEvent* event) {
  if (operating_) return;  // Enter reads the edits, which the operation may be using
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // On a push button Enter presses it; elsewhere it reads the edits and
      // closes the window only if all four hold valid numbers.
      if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
        button->click();
        return;
      }
      refusedEdit_ = nullptr;
      if (console_.UpdateData(true)) {
        accept();
      }
      return;
    case Qt::Key_Escape:
      reject();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void CVEK_RT_Com_M2100Dlg::contextMenuEvent(QContextMenuEvent* event) {
  // Linux gives a program no way into the window manager's menu: the About
  // item lives in the window's own context menu.
  QMenu menu(this);
  menu.addAction(about_);
  menu.addAction(openLogFolder_);
  menu.addAction(traffic_);
  menu.exec(event->globalPos());
}
