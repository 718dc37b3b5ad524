// The console window on the offscreen platform: start state, layout,
// enabling, every button reaching the simulator, Enter, Escape, About.
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QTableView>
#include <QFile>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QMenu>
#include <QScrollBar>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "console/control_ids.h"
#include "tests/support/fakes/fake_serial_platform.h"
#include "sim/frame_assembler.h"
#include "sim/switcher.h"
#include "ui/about_dialog.h"
#include "ui/console_dialog.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/selection_combo.h"
#include "ui/traffic_window.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/run_process.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

class RecordingPresenter : public MessagePresenter {
 public:
  void Show(QWidget* parent, const QString& caption, const QString& text) override {
    captions << caption;
    texts << text;
    if (whileOpen) whileOpen(parent);
  }
  QStringList captions;
  QStringList texts;
  std::function<void(QWidget*)> whileOpen;  // runs while the message is "open"
};

// A switcher on the fake line: it answers each whole frame as the simulator
// does, however the frame was cut into writes.
void AnswerAsASwitcher(FakeSerialPlatform& fake) {
  auto assembler = std::make_shared<FrameAssembler>();
  SwitcherState state;
  state.auxAttach[1] = 1;
  auto switcher = std::make_shared<Switcher>(state);
  fake.responder = [assembler, switcher](const Bytes& run) {
    Bytes answer;
    for (const auto& frame : assembler->Push(run.data(), run.size(), 0)) {
      const Bytes a = switcher->Answer(frame.bytes);
      answer.insert(answer.end(), a.begin(), a.end());
    }
    return answer;
  };
}

QString Frames(const FakeSerialPlatform& fake) { return QString::fromStdString(fake.Joined(fake.writes)); }

// The lines of the one log file in `folder`, each without its time stamp
// and line end.
QStringList LogLines(const std::string& folder) {
  QStringList lines;
  const QDir dir(QString::fromStdString(folder));
  const QStringList files = dir.entryList(QStringList{QStringLiteral("*.log")}, QDir::Files);
  if (files.size() != 1) return {QStringLiteral("%1 log files").arg(files.size())};
  QFile file(dir.filePath(files[0]));
  if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("unreadable log")};
  for (QString line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    lines << line.left(line.lastIndexOf(QStringLiteral("--[")));
  }
  return lines;
}

// Ticks every 10 ms while an operation runs: how often the window's event
// loop came round, the longest it was away, and whether an accessibility
// query was answered meanwhile.
class Heartbeat {
 public:
  Heartbeat(CVEK_RT_Com_M2100Dlg& dialog, QWidget* asked) : dialog_(dialog), asked_(asked) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(10);
    since_.start();
  }
  int ticks = 0;            // while the operation ran
  qint64 longestGapMs = 0;  // between two turns of the event loop, inside the operation
  bool answered = false;    // an accessibility query, while the operation ran
  std::function<void()> duringOperation;  // once, at the first tick inside it

 private:
  void Tick() {
    // Only the gaps inside the operation: what the test does around it
    // (opening the port, its own checks) is not the window's doing.
    const qint64 gap = since_.restart();
    const bool operating = dialog_.Operating();
    if (operating && wasOperating_) longestGapMs = std::max(longestGapMs, gap);
    wasOperating_ = operating;
    if (!operating) return;
    ++ticks;
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(asked_);
    answered = answered || (button != nullptr && !button->text(QAccessible::Name).isEmpty());
    if (duringOperation) std::exchange(duringOperation, nullptr)();
  }
  CVEK_RT_Com_M2100Dlg& dialog_;
  QWidget* asked_;
  QTimer timer_;
  QElapsedTimer since_;
  bool wasOperating_ = false;
};

// Always pressable, whether the port is open or not.
const QList<int> kAlwaysEnabled = {IDC_COM_LIST,      IDC_OPEN_COM,     IDC_TAKE_ALL,     IDC_TX_START,
                                   IDC_SET_ALL_LOCKS, IDC_CANCEL_ALL_LOCKS, IDC_AUX1_NEW_GET, IDC_AUX2_NEW_GET};

}  // namespace

class ConsoleWindowTest : public QObject {
  Q_OBJECT

 private:
  SimProcess sim_;
  TempWorkingDir dir_;
  TempDir config_;
  FakeSerialPlatform fake_;
  std::unique_ptr<CVEK_RT_Com_M2100Dlg> dialog_;
  RecordingPresenter messages_;

  QWidget* W(int id) { return dialog_->Control(id); }
  QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(W(id)); }
  QComboBox* List(int id) { return qobject_cast<QComboBox*>(W(id)); }
  void Click(int id) { qobject_cast<QPushButton*>(W(id))->click(); }
  void OpenCom() {
    Click(IDC_OPEN_COM);
    QCOMPARE(messages_.texts.last(), QString::fromUtf8("打开串口成功！"));
    messages_.texts.clear();
  }

  // Runs `answer` on the modal window once one is up, looking every 10 ms
  // for at most 5 s. When none comes, the visible dialogs are rejected, so
  // that no test waits for ever, and ModalMissed() says so.
  void WhenModal(std::function<void(QWidget*)> answer, int boxes = 1) {
    answer_ = std::move(answer);
    boxesLeft_ = boxes;
    modalTries_ = 0;
    modalMissed_ = false;
    QTimer::singleShot(0, this, &ConsoleWindowTest::LookForModal);
  }
  bool ModalMissed() const { return modalMissed_; }
  void LookForModal() {
    if (QWidget* box = QApplication::activeModalWidget(); box != nullptr && box != answered_) {
      answered_ = box;
      answer_(box);
      if (--boxesLeft_ > 0) {
        modalTries_ = 0;
        QTimer::singleShot(0, this, &ConsoleWindowTest::LookForModal);
      }
      return;
    }
    if (++modalTries_ < 500) {
      QTimer::singleShot(10, this, &ConsoleWindowTest::LookForModal);
      return;
    }
    modalMissed_ = true;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<QDialog*>(w); d != nullptr && d != dialog_.get() && d->isVisible()) d->reject();
    }
  }
  std::function<void(QWidget*)> answer_;
  QPointer<QWidget> answered_;
  int boxesLeft_ = 0;
  int modalTries_ = 0;
  bool modalMissed_ = false;

 private slots:
  void initTestCase() {
    QVERIFY(sim_.Start({"--baud", "0"}));
    setenv("M2100_COM1", sim_.Device().c_str(), 1);
    // The ports file the window reads once, when it first needs it.
    QVERIFY(mkdir((config_.Path() + "/VEK_RT_Com_M2100").c_str(), 0700) == 0);
    std::ofstream(config_.Path() + "/VEK_RT_Com_M2100/ports.conf") << "COM3=/dev/serial/by-id/usb-FTDI-if00-port0\n";
    setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
  }

  void comListEntriesSayWhereTheyLead() {
    QComboBox* list = List(IDC_COM_LIST);
    const QString com1 = QString::fromStdString("Opens " + sim_.Device() + " (M2100_COM1)");
    const QString com3 = QStringLiteral("Opens /dev/serial/by-id/usb-FTDI-if00-port0 (ports file)");
    QCOMPARE(list->itemText(2), QStringLiteral("Com3"));
    QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), com1);
    QCOMPARE(list->itemData(0, Qt::AccessibleDescriptionRole).toString(), com1);
    QCOMPARE(list->itemData(2, Qt::ToolTipRole).toString(), com3);
    QCOMPARE(list->itemData(2, Qt::AccessibleDescriptionRole).toString(), com3);
    QCOMPARE(list->itemData(19, Qt::ToolTipRole).toString(), QStringLiteral("Opens /dev/ttyS19 (default)"));
    // The closed list tells it for its current entry, to the eye and to a screen reader.
    QCOMPARE(list->toolTip(), com1);
    qobject_cast<SelectionCombo*>(list)->Select(2);
    QCOMPARE(list->toolTip(), com3);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Description), com3);
  }

  void init() {
    fake_ = FakeSerialPlatform();
    AnswerAsASwitcher(fake_);
    dialog_ = std::make_unique<CVEK_RT_Com_M2100Dlg>(fake_);
    messages_ = RecordingPresenter();
    dialog_->SetMessagePresenter(&messages_);
    dialog_->Core().DisableLogFile();
  }

  void cleanup() { dialog_.reset(); }

  void startState() {
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("Morvane-VEK V1.0 Com_M2100"));
    QCOMPARE(List(IDC_COM_LIST)->currentText(), QStringLiteral("Com1"));
    QCOMPARE(List(IDC_COM_LIST)->count(), 20);
    QCOMPARE(List(IDC_COM_LIST)->itemText(19), QStringLiteral("Com20"));
    for (int id : {IDC_BYPASS_LIST, IDC_PGM_LOCK_LIST, IDC_PST_LOCK_LIST, IDC_AUX1_LOCK_LIST, IDC_AUX2_LOCK_LIST,
                   IDC_AUX1_ATT_LIST, IDC_AUX2_ATT_LIST}) {
      QCOMPARE(List(id)->currentText(), QStringLiteral("No"));
      QCOMPARE(List(id)->count(), 2);
      QVERIFY(List(id)->isEditable());
    }
    for (int id : {IDC_PGM_EDIT, IDC_PST_EDIT, IDC_AUX1_EDIT, IDC_AUX2_EDIT}) QCOMPARE(Edit(id)->text(), "0");
    for (std::size_t i = 0; i < dialog_template::kControlCount; ++i) {
      const int id = dialog_template::kControls[i].id;
      QCOMPARE(W(id)->isEnabled(), kAlwaysEnabled.contains(id));
    }
    QVERIFY(messages_.texts.isEmpty());
  }

  // The window's own numbers, in dialog units, for a control of each kind
  // and each corner of the window.
  void layoutFollowsTheTemplate_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QString>("text");
    QTest::newRow("PST edit") << int{IDC_PST_EDIT} << QRect(118, 89, 45, 14) << QStringLiteral("PST:");
    QTest::newRow("COM list") << int{IDC_COM_LIST} << QRect(149, 23, 48, 104) << QStringLiteral("COM Device Name:");
    QTest::newRow("Open Com") << int{IDC_OPEN_COM} << QRect(241, 23, 50, 14) << QStringLiteral("Open Com");
    QTest::newRow("Aux2 Set") << int{IDC_AUX2_SET} << QRect(207, 152, 50, 14) << QStringLiteral("Set ");
    QTest::newRow("Bypass Get") << int{IDC_BYPASS_GET} << QRect(288, 197, 50, 14) << QStringLiteral("Get ");
    QTest::newRow("Aux2 ATT") << int{IDC_AUX2_ATT_LIST} << QRect(142, 388, 48, 33) << QStringLiteral("Aux2 ATT PST:");
    QTest::newRow("TAKE ALL") << int{IDC_TAKE_ALL} << QRect(412, 141, 50, 14) << QStringLiteral("TAKE ALL");
    QTest::newRow("Cancel All Lock") << int{IDC_CANCEL_ALL_LOCKS} << QRect(291, 305, 59, 14)
                                     << QStringLiteral("Cancel All Lock");
  }

  void layoutFollowsTheTemplate() {
    QFETCH(int, id);
    QFETCH(QRect, units);
    QFETCH(QString, text);
    const DialogUnits du(dialog_->font());
    QWidget* w = W(id);
    QVERIFY(w != nullptr);
    QCOMPARE(w->property("controlId").toInt(), id);
    QCOMPARE(w->pos(), QPoint(du.X(units.x()), du.Y(units.y())));
    QCOMPARE(w->width(), du.X(units.width()));
    QCOMPARE(w->accessibleName(), text);
    if (auto* button = qobject_cast<QPushButton*>(w)) QCOMPARE(button->text(), text);
    QCOMPARE(dialog_->size(), QSize(du.X(483), du.Y(458)));
  }

  void tabOrderIsTheTemplateOrder() {
    QWidget* previous = nullptr;
    for (std::size_t i = 0; i < dialog_template::kControlCount; ++i) {
      QWidget* w = W(dialog_template::kControls[i].id);
      QVERIFY(w != nullptr);
      if (previous != nullptr) {
        // An editable list's own text field follows it in the chain.
        QWidget* next = previous->nextInFocusChain();
        while (previous->isAncestorOf(next)) next = next->nextInFocusChain();
        QCOMPARE(next, w);
      }
      previous = w;
    }
    QCOMPARE(dialog_template::kControls[0].id, int{IDC_PST_EDIT});
    QCOMPARE(dialog_template::kControls[dialog_template::kControlCount - 1].id, int{IDC_CANCEL_ALL_LOCKS});
  }

  void labelsNameTheirControls() {
    // Labels name their controls for assistive technology.
    int buddies = 0;
    for (QLabel* label : dialog_->findChildren<QLabel*>()) {
      if (label->buddy() != nullptr) {
        ++buddies;
        QCOMPARE(label->buddy()->accessibleName(), label->text());
      }
    }
    QCOMPARE(buddies, 12);
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(W(IDC_PGM_EDIT));
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->text(QAccessible::Name), QStringLiteral("PGM:"));
  }

  void controlsStayPutWhenResized() {
    const QPoint before = W(IDC_CANCEL_ALL_LOCKS)->pos();
    dialog_->resize(dialog_->width() + 200, dialog_->height() + 100);
    QCOMPARE(W(IDC_CANCEL_ALL_LOCKS)->pos(), before);
  }

  void openAndCloseSwitchTheControlsAndTimers() {
    OpenCom();
    for (std::size_t i = 0; i < dialog_template::kControlCount; ++i) {
      QVERIFY(W(dialog_template::kControls[i].id)->isEnabled());
    }
    QList<int> intervals;
    for (QTimer* t : dialog_->findChildren<QTimer*>()) {
      if (t->isActive()) intervals << t->interval();
    }
    // With the log disabled no log timer runs; the core's own tests cover them.
    QVERIFY(intervals.isEmpty());
    Click(IDC_CLOSE_COM);
    QCOMPARE(messages_.texts, QStringList{QStringLiteral("COM already Closed!")});
    QVERIFY(!W(IDC_CLOSE_COM)->isEnabled());
    QVERIFY(!W(IDC_PGM_SET)->isEnabled());
    QVERIFY(W(IDC_TX_START)->isEnabled());
  }

  void logTimersRunWhileThePortIsOpen() {
    dialog_.reset();
    dialog_ = std::make_unique<CVEK_RT_Com_M2100Dlg>(fake_);
    dialog_->SetMessagePresenter(&messages_);
    OpenCom();
    QList<int> intervals;
    for (QTimer* t : dialog_->findChildren<QTimer*>()) {
      if (t->isActive()) intervals << t->interval();
    }
    std::sort(intervals.begin(), intervals.end());
    QCOMPARE(intervals, (QList<int>{60000, 86400000}));
    Click(IDC_CLOSE_COM);
    intervals.clear();
    for (QTimer* t : dialog_->findChildren<QTimer*>()) {
      if (t->isActive()) intervals << t->interval();
    }
    QCOMPARE(intervals, QList<int>{60000});
    QCOMPARE(dir_.Files().size(), std::size_t{1});
  }

  void openComTakesTheListIndexPlusOne() {
    List(IDC_COM_LIST)->setCurrentIndex(11);
    fake_.devices = {"\\\\.\\COM1"};
    Click(IDC_OPEN_COM);
    QCOMPARE(fake_.calls.front(), std::string("open \\\\.\\COM12"));
    QCOMPARE(messages_.texts, QStringList{QString::fromUtf8("打开串口失败!")});
    QVERIFY(!W(IDC_CLOSE_COM)->isEnabled());
    QCOMPARE(messages_.captions.last(), QApplication::applicationName());
  }

  // The window on a real line: the default serial backend, the simulator on
  // a pseudo-terminal mapped to Com1.
  void realLineThroughTheSimulator() {
    dialog_ = std::make_unique<CVEK_RT_Com_M2100Dlg>();
    dialog_->SetMessagePresenter(&messages_);
    dialog_->Core().DisableLogFile();
    OpenCom();
    Click(IDC_GET_ALL);
    QCOMPARE(messages_.texts, QStringList{"Get Crosspoint Info Succeed."});
    QCOMPARE(Edit(IDC_AUX2_EDIT)->text(), "4");
    Click(IDC_CLOSE_COM);
  }

  // Each button sends its own frame (worked out from the protocol by hand):
  // with "5" in the four edits and "No" in the lists, two buttons bound to
  // each other's operations send each other's frames.
  // The window on a switcher behind a device server: ser2net on loopback,
  // Com2 mapped to its RFC 2217 port, then to its raw TCP port.
  void throughADeviceServer() {
    // One server per line type: ser2net serving one device on two ports can
    // lose the first bytes of a client that comes right after a client of the
    // other port.
    for (const bool rfc2217 : {true, false}) {
      SimProcess sim;
      QVERIFY(sim.Start({"--baud", "0"}));
      Ser2Net server;
      QVERIFY(server.Start(sim.Device()));
      setenv("M2100_COM2", (rfc2217 ? server.Rfc2217Name() : server.RawName()).c_str(), 1);
      dialog_ = std::make_unique<CVEK_RT_Com_M2100Dlg>();
      dialog_->SetMessagePresenter(&messages_);
      dialog_->Core().DisableLogFile();
      messages_.texts.clear();
      List(IDC_COM_LIST)->setCurrentIndex(1);
      OpenCom();
      Edit(IDC_PGM_EDIT)->setText("11");
      Click(IDC_PGM_SET);
      Edit(IDC_PGM_EDIT)->setText("0");
      Click(IDC_PGM_GET);
      Click(IDC_GET_AUX_ATTACH);
      QCOMPARE(messages_.texts,
               (QStringList{"Set Succeed.", "Get Crosspoint Info Succeed.", "Get Aux Att Info Succeed."}));
      QCOMPARE(Edit(IDC_PGM_EDIT)->text(), "11");
      Click(IDC_CLOSE_COM);
      dialog_.reset();
      unsetenv("M2100_COM2");
    }
  }

  void eachButtonSendsItsFrame_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("message");
    QTest::newRow("Get All") << int{IDC_GET_ALL} << "02 85 02 83 06 00 00 F0" << "Get Crosspoint Info Succeed.";
    QTest::newRow("PGM Get") << int{IDC_PGM_GET} << "02 85 02 83 06 00 01 EF" << "Get Crosspoint Info Succeed.";
    QTest::newRow("PGM Set") << int{IDC_PGM_SET} << "02 87 01 85 06 00 01 05 00 E7" << "Set Succeed.";
    QTest::newRow("PST Get") << int{IDC_PST_GET} << "02 85 02 83 06 00 02 EE" << "Get Crosspoint Info Succeed.";
    QTest::newRow("PST Set") << int{IDC_PST_SET} << "02 87 01 85 06 00 02 05 00 E6" << "Set Succeed.";
    QTest::newRow("Aux1 Get") << int{IDC_AUX1_GET} << "02 85 02 83 06 00 03 ED" << "Get Crosspoint Info Succeed.";
    QTest::newRow("Aux1 Set") << int{IDC_AUX1_SET} << "02 87 01 85 06 00 03 05 00 E5" << "Set Succeed.";
    QTest::newRow("Aux1 New Get") << int{IDC_AUX1_NEW_GET} << "02 85 02 83 06 00 40 B0"
                                  << "Get Crosspoint Info Succeed.";
    QTest::newRow("Aux2 Get") << int{IDC_AUX2_GET} << "02 85 02 83 06 00 04 EC" << "Get Crosspoint Info Succeed.";
    QTest::newRow("Aux2 Set") << int{IDC_AUX2_SET} << "02 87 01 85 06 00 04 05 00 E4" << "Set Succeed.";
    QTest::newRow("Aux2 New Get") << int{IDC_AUX2_NEW_GET} << "02 85 02 83 06 00 80 70"
                                  << "Get Crosspoint Info Succeed.";
    QTest::newRow("TAKE") << int{IDC_TAKE} << "02 8C 01 8A 06 00 01 05 00 06 00 02 05 00 D0" << "Set Succeed.";
    QTest::newRow("TAKE ALL") << int{IDC_TAKE_ALL}
                              << "02 96 01 94 06 00 01 05 00 06 00 02 05 00 06 00 40 05 00 06 00 80 05 00 E6"
                              << "Set Succeed.";
    QTest::newRow("TX_START") << int{IDC_TX_START} << "02 84 01 82 02 01 F6" << "Set Succeed.";
    QTest::newRow("Bypass Get") << int{IDC_BYPASS_GET} << "02 83 02 81 51 A9" << "Get Bypass Info Succeed.";
    QTest::newRow("Bypass Set") << int{IDC_BYPASS_SET} << "02 83 01 81 81 7A" << "Set Succeed.";
    QTest::newRow("Get ALL locks") << int{IDC_GET_DEST_LOCKS} << "02 83 02 81 52 A8" << "Get Dest Lock Info Succeed.";
    QTest::newRow("PGM LOCK Set") << int{IDC_PGM_LOCK_SET} << "02 84 01 82 83 01 75" << "Set Succeed.";
    QTest::newRow("PST LOCK Set") << int{IDC_PST_LOCK_SET} << "02 84 01 82 83 02 74" << "Set Succeed.";
    QTest::newRow("Aux1 LOCK Set") << int{IDC_AUX1_LOCK_SET} << "02 84 01 82 83 03 73" << "Set Succeed.";
    QTest::newRow("Aux2 LOCK Set") << int{IDC_AUX2_LOCK_SET} << "02 84 01 82 83 04 72" << "Set Succeed.";
    QTest::newRow("Set All Lock") << int{IDC_SET_ALL_LOCKS} << "02 8A 01 88 82 01 82 02 82 40 82 80 22"
                                  << "Set Succeed.";
    QTest::newRow("Cancel All Lock") << int{IDC_CANCEL_ALL_LOCKS} << "02 8A 01 88 83 01 83 02 83 40 83 80 1E"
                                     << "Set Succeed.";
    QTest::newRow("Get ATT Mode") << int{IDC_GET_AUX_ATTACH} << "02 83 02 81 53 A7" << "Get Aux Att Info Succeed.";
  }

  void eachButtonSendsItsFrame() {
    QFETCH(int, button);
    QFETCH(QString, frame);
    QFETCH(QString, message);
    OpenCom();
    for (int id : {IDC_PGM_EDIT, IDC_PST_EDIT, IDC_AUX1_EDIT, IDC_AUX2_EDIT}) Edit(id)->setText("5");
    fake_.writes.clear();
    Click(button);
    QCOMPARE(Frames(fake_), frame);
    QCOMPARE(messages_.texts, QStringList{message});
  }

  // While a message is open the window is disabled, for the operator and
  // for assistive technology, and a press through the accessibility
  // interface (as UI automation and screen readers press) starts nothing.
  void aPressWhileAMessageIsOpenDoesNothing() {
    OpenCom();
    bool windowDisabled = false, buttonDisabled = false;
    int presses = 0;
    messages_.whileOpen = [&](QWidget*) {
      if (presses++ > 0) return;
      QAccessibleInterface* window = QAccessible::queryAccessibleInterface(dialog_.get());
      QAccessibleInterface* getAll = QAccessible::queryAccessibleInterface(W(IDC_GET_ALL));
      windowDisabled = window->state().disabled;
      buttonDisabled = getAll->state().disabled;
      getAll->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    fake_.writes.clear();
    Click(IDC_SET_ALL_LOCKS);
    QVERIFY(windowDisabled);
    QVERIFY(buttonDisabled);
    QCOMPARE(Frames(fake_), QStringLiteral("02 8A 01 88 82 01 82 02 82 40 82 80 22"));
    QCOMPARE(messages_.texts, QStringList{"Set Succeed."});
    QVERIFY(dialog_->isEnabled());
    QVERIFY(W(IDC_GET_ALL)->isEnabled());
    messages_.whileOpen = nullptr;
  }

  // The real message box: the window beneath it is disabled, the box is not.
  void theMessageBoxDisablesTheWindowButNotItself() {
    dialog_->SetMessagePresenter(nullptr);
    dialog_->show();
    bool boxEnabled = false, windowEnabled = true;
    QString text;
    WhenModal([&](QWidget* box) {
      boxEnabled = box->isEnabled();
      windowEnabled = dialog_->isEnabled();
      if (auto* mb = qobject_cast<QMessageBox*>(box)) {
        text = mb->text();
        mb->button(QMessageBox::Ok)->click();
      }
    });
    Click(IDC_TX_START);  // pressable with the port closed; fails at the write
    QVERIFY2(!ModalMissed(), "no message box came");
    QVERIFY(boxEnabled);
    QVERIFY(!windowEnabled);
    QCOMPARE(text, QString::fromUtf8("往串口写数据失败！"));
    QVERIFY(dialog_->isEnabled());
  }

  void repliesShowInTheEditsAndLists() {
    OpenCom();
    for (int id : {IDC_PGM_EDIT, IDC_PST_EDIT, IDC_AUX1_EDIT, IDC_AUX2_EDIT}) Edit(id)->setText("7");
    Click(IDC_TAKE_ALL);
    Edit(IDC_PGM_EDIT)->setText("12");
    Click(IDC_PGM_SET);
    for (int id : {IDC_PGM_EDIT, IDC_PST_EDIT, IDC_AUX1_EDIT, IDC_AUX2_EDIT}) Edit(id)->setText("99");
    Click(IDC_GET_ALL);
    QCOMPARE(Edit(IDC_PGM_EDIT)->text(), "12");
    QCOMPARE(Edit(IDC_PST_EDIT)->text(), "7");
    QCOMPARE(Edit(IDC_AUX2_EDIT)->text(), "7");
    List(IDC_PST_LOCK_LIST)->setCurrentIndex(1);
    Click(IDC_PST_LOCK_SET);
    Click(IDC_GET_DEST_LOCKS);
    QCOMPARE(List(IDC_PST_LOCK_LIST)->currentText(), "Yes");
    QCOMPARE(List(IDC_PGM_LOCK_LIST)->currentText(), "No");
    Click(IDC_GET_AUX_ATTACH);
    QCOMPARE(List(IDC_AUX1_ATT_LIST)->currentText(), "No");
    QCOMPARE(List(IDC_AUX2_ATT_LIST)->currentText(), "Yes");
    Click(IDC_CANCEL_ALL_LOCKS);
  }

  void typedListTextCountsAsNoSelection() {
    OpenCom();
    QComboBox* bypass = List(IDC_BYPASS_LIST);
    bypass->setCurrentIndex(1);
    QTest::keyClicks(bypass->lineEdit(), "x");
    QCOMPARE(dialog_->ListSelection(NoYesList::Bypass), -1);
    Click(IDC_BYPASS_SET);
    Click(IDC_BYPASS_GET);
    QCOMPARE(bypass->currentText(), "No");  // the switcher was set off
  }

  void enterWithValidEditsClosesTheWindow() {
    dialog_->show();
    Edit(IDC_AUX1_EDIT)->setText(" 12abc");
    QTest::keyClick(Edit(IDC_AUX1_EDIT), Qt::Key_Return);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(dialog_->result(), int{QDialog::Accepted});
    QVERIFY(messages_.texts.isEmpty());
  }

  void enterWithAnInvalidEditKeepsTheWindow() {
    dialog_->show();
    Edit(IDC_PST_EDIT)->setText("300");
    QTest::keyClick(Edit(IDC_PGM_EDIT), Qt::Key_Return);
    QVERIFY(dialog_->isVisible());
    QCOMPARE(messages_.texts, QStringList{"Enter an integer between 0 and 255."});
    QCOMPARE(Edit(IDC_PST_EDIT)->selectedText(), "300");
  }

  // After a refused entry the edit has the focus with its whole text
  // selected, also with the real message box, under which the window is
  // disabled and the edit loses its focus.
  void aRefusedEntryIsSelectedAfterTheRealMessageBox() {
    dialog_->SetMessagePresenter(nullptr);
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
    WhenModal([](QWidget* box) {
      if (auto* mb = qobject_cast<QMessageBox*>(box)) mb->button(QMessageBox::Ok)->click();
    });
    Click(IDC_OPEN_COM);
    QVERIFY(Edit(IDC_PGM_EDIT)->isEnabled());
    Edit(IDC_PGM_EDIT)->setText("abc");
    // "Enter an integer between 0 and 255.", then the range message.
    WhenModal(
        [](QWidget* box) {
          if (auto* mb = qobject_cast<QMessageBox*>(box)) mb->button(QMessageBox::Ok)->click();
        },
        2);
    Click(IDC_PGM_SET);
    QVERIFY2(!ModalMissed(), "no message box came");
    QCOMPARE(dialog_->focusWidget(), Edit(IDC_PGM_EDIT));
    QCOMPARE(Edit(IDC_PGM_EDIT)->selectedText(), QStringLiteral("abc"));
  }

  void portsFileWarningsComeInOneMessageAndOnlyWhenThereAreAny() {
    dialog_->ShowPortsFileWarnings({});
    QVERIFY(messages_.texts.isEmpty());
    dialog_->ShowPortsFileWarnings({"ports.conf:2: not COM<n>=DEVICE; line ignored",
                                    "ports.conf:5: \"COM21\" is not COM1 to COM20; line ignored"});
    QCOMPARE(messages_.texts,
             QStringList{QStringLiteral("The ports file has lines that were ignored:\n"
                                        "ports.conf:2: not COM<n>=DEVICE; line ignored\n"
                                        "ports.conf:5: \"COM21\" is not COM1 to COM20; line ignored")});
  }

  void escapeClosesTheWindow() {
    dialog_->show();
    Edit(IDC_PST_EDIT)->setText("300");
    QTest::keyClick(Edit(IDC_PGM_EDIT), Qt::Key_Escape);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(dialog_->result(), int{QDialog::Rejected});
  }

  void aboutBoxOpensFromItsCommand() {
    QCOMPARE(dialog_->AboutAction()->text(), QStringLiteral("&About VEK_RT_Com_M2100..."));
    QString caption, text;
    bool modal = false;
    WhenModal([&](QWidget* box) {
      caption = box->windowTitle();
      modal = box->isModal();
      for (QLabel* l : box->findChildren<QLabel*>()) {
        if (!l->text().isEmpty()) text = l->text();
      }
      QPushButton* ok = box->findChild<QPushButton*>();
      if (ok != nullptr) ok->click();
    });
    dialog_->show();
    dialog_->AboutAction()->trigger();
    QVERIFY2(!ModalMissed(), "no About box came");
    QCOMPARE(caption, QStringLiteral("About VEK_RT_Com_M2100"));
    QCOMPARE(text, QStringLiteral("VEK_RT_Com_M2100, Version 1.0"));
    QVERIFY(modal);
  }

  // Linux has no system menu for a program to add to: the window's own
  // context menu holds About and, below it, the log folder.
  void contextMenuHoldsAboutThenTheLogFolder() {
    QList<QAction*> actions;
    int tries = 0;
    std::function<void()> look = [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        actions = menu->actions();
        menu->close();
      } else if (++tries < 200) {
        QTimer::singleShot(10, look);
      }
    };
    QTimer::singleShot(0, look);
    dialog_->show();
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, dialog_->mapToGlobal(at));
    QApplication::sendEvent(dialog_.get(), &event);
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0], dialog_->AboutAction());
    QCOMPARE(actions[1], dialog_->OpenLogFolderAction());
    QCOMPARE(actions[1]->text(), QStringLiteral("Open &Log Folder"));
    QCOMPARE(actions[2], dialog_->TrafficAction());
    QCOMPARE(actions[2]->text(), QStringLiteral("&Traffic..."));
    QCOMPARE(actions[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
  }

  void openLogFolderMakesTheFolderAndShowsIt() {
    TempDir top;
    const std::string folder = top.Path() + "/state/VEK_RT_Com_M2100";
    dialog_->Core().SetLogFolder(folder);
    QString opened;
    dialog_->SetFolderOpener([&](const QString& f) {
      opened = f;
      return true;
    });
    dialog_->OpenLogFolderAction()->trigger();
    QCOMPARE(opened, QString::fromStdString(folder));
    QCOMPARE(access(folder.c_str(), F_OK), 0);
    QVERIFY(messages_.texts.isEmpty());

    dialog_->SetFolderOpener([](const QString&) { return false; });
    dialog_->OpenLogFolderAction()->trigger();
    QCOMPARE(messages_.texts, QStringList{QString::fromStdString("Cannot open the log folder " + folder +
                                                                 ": no file manager took it")});
  }

  // The traffic window follows a session as it goes, marks a failure, and
  // keeps everything when closed and opened again.
  void trafficWindowShowsTheSessionAndKeepsItWhenClosed() {
    dialog_->show();
    dialog_->TrafficAction()->trigger();
    TrafficWindow* traffic = dialog_->Traffic();
    QVERIFY(traffic != nullptr);
    QVERIFY(traffic->isVisible());
    QVERIFY(!traffic->isModal());
    OpenCom();
    Click(IDC_GET_ALL);
    fake_.failAllWrites = true;
    Click(IDC_TX_START);
    QAbstractItemModel* model = traffic->Model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("Open Com"));
    QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("Get All"));
    QCOMPARE(model->index(1, 2).data().toString(), QStringLiteral("02 85 02 83 06 00 00 F0"));
    QCOMPARE(model->index(1, 6).data().toString(), QStringLiteral("ok"));
    QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("TX_START"));
    QCOMPARE(model->index(2, 6).data().toString(), QStringLiteral("✗ FAIL"));  // a mark, not colour alone
    QCOMPARE(model->index(2, 7).data().toString(), QString::fromUtf8("往串口写数据失败！"));
    QCOMPARE(model->index(2, 8).data().toString(), QStringLiteral("not written"));

    // Through the accessibility interface, as a screen reader reads it.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(traffic->Table());
    QVERIFY(table != nullptr);
    QAccessibleTableInterface* cells = table->tableInterface();
    QVERIFY(cells != nullptr);
    QCOMPARE(cells->rowCount(), 3);
    QCOMPARE(cells->cellAt(2, 6)->text(QAccessible::Name), QStringLiteral("✗ FAIL"));

    traffic->close();
    QVERIFY(!traffic->isVisible());
    fake_.failAllWrites = false;
    Click(IDC_TX_START);
    dialog_->ShowTraffic();
    QCOMPARE(dialog_->Traffic(), traffic);
    QCOMPARE(model->rowCount(), 4);
  }

  void trafficWindowSavesCopiesAndClears() {
    dialog_->show();
    dialog_->ShowTraffic();
    TrafficWindow* traffic = dialog_->Traffic();
    OpenCom();
    Click(IDC_GET_ALL);
    TempDir dir;
    const QString path = QString::fromStdString(dir.Path() + "/traffic.csv");
    traffic->SetSavePathChooser([&] { return path; });
    QVERIFY(traffic->SaveCsv());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // For a spreadsheet: a UTF-8 byte-order mark, then the client's CSV.
    QVERIFY2(bytes.startsWith("\xEF\xBB\xBF"), bytes.left(16).toHex().constData());
    bytes.remove(0, 3);
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("time,operation,request,reply,latency ms,wire ms,result,outcome,meaning,late"));
    QVERIFY2(lines[2].contains(QStringLiteral(",Get All,02 85 02 83 06 00 00 F0,")), qPrintable(lines[2]));
    QVERIFY2(lines[2].contains(QStringLiteral(",ok,Get Crosspoint Info Succeed.,")), qPrintable(lines[2]));
    // Python's csv module reads it, the Chinese message whole.
    const ProcessResult read = RunProcess("/usr/bin/python3", {M2100_TRAFFIC_CSV_READER, path.toStdString()});
    QVERIFY2(read.status == 0, read.err.c_str());
    const std::vector<std::string> readLines = Lines(read.out);
    QCOMPARE(readLines.size(), std::size_t{3});
    QCOMPARE(readLines[0], std::string("time\toperation\trequest\treply\tlatency ms\twire ms\tresult\toutcome\tmeaning\tlate"));
    QCOMPARE(readLines[1], std::string("Open Com\t打开串口成功！"));
    traffic->Table()->selectRow(1);
    QVERIFY(traffic->SelectedText().startsWith(QString::fromStdString(TrafficTextRow(dialog_->Core().Traffic().Records()[1]))));
    traffic->Clear();
    QCOMPARE(traffic->Model()->rowCount(), 0);
  }

  // At its bound the record drops its oldest rows as new ones come: the
  // selection stays on its records and the view on the record at its top;
  // only a view at its newest row follows the new ones.
  void trafficWindowKeepsSelectionAndPlaceAtTheBound() {
    TrafficLog log(50);
    int next = 0;
    const auto add = [&log, &next](int count) {
      for (int i = 0; i < count; ++i) {
        TrafficRecord r;
        r.operation = std::to_string(next++);
        log.Add(r);
      }
    };
    TrafficWindow window(log);
    window.resize(800, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    add(50);
    QTableView* table = window.Table();
    QAbstractItemModel* model = window.Model();
    const auto operationAt = [model](int row) { return model->index(row, 1).data().toString(); };
    table->scrollTo(model->index(20, 0), QAbstractItemView::PositionAtTop);
    table->selectRow(25);
    QCOMPARE(operationAt(table->rowAt(0)), QStringLiteral("20"));

    add(5);  // records 0 to 4 dropped
    QCOMPARE(model->rowCount(), 50);
    QModelIndexList selected = table->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(operationAt(selected[0].row()), QStringLiteral("25"));
    QCOMPARE(operationAt(table->currentIndex().row()), QStringLiteral("25"));
    QCOMPARE(operationAt(table->rowAt(0)), QStringLiteral("20"));

    table->scrollToBottom();
    add(5);
    QScrollBar* bar = table->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(table->viewport()->rect().intersects(table->visualRect(model->index(49, 0))));
    QCOMPARE(operationAt(49), QStringLiteral("59"));
    selected = table->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(operationAt(selected[0].row()), QStringLiteral("25"));

    // A selected record that is dropped leaves the selection.
    add(20);
    QVERIFY(table->selectionModel()->selectedRows().isEmpty());
  }

  // Qt sets the process locale from the environment; the saved CSV keeps a
  // decimal point, as the client writes it.
  void trafficWindowSavesDecimalPointsUnderAGermanLocale() {
    TrafficLog log;
    TrafficRecord set;
    set.operation = "PGM Set";
    set.latencyMs = 2.94;
    set.wireMs = WireTimeMs(11);
    log.Add(set);
    TrafficWindow window(log);
    TempDir dir;
    const QString path = QString::fromStdString(dir.Path() + "/traffic.csv");
    window.SetSavePathChooser([&] { return path; });
    {
      const DecimalCommaLocale german;
      QVERIFY2(german.Active(), "the de_DE.UTF-8 locale is not installed (Debian package locales-all)");
      QVERIFY(window.SaveCsv());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    QVERIFY2(csv.endsWith(",PGM Set,,,2.9,2.9,ok,,,\r\n"), csv.constData());
  }

  // What the operator sees of an operation and what it logs, against a
  // switcher that answers and one that is silent. The table is what the
  // window showed and logged when it still ran the exchange on its own
  // thread. On the silent one the window's event loop keeps coming round
  // and answers an accessibility query while the read waits out its 5 s.
  void anOperationShowsAndLogsWhatItAlwaysDid_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("pgm");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("Get All, silent") << true << int{IDC_GET_ALL} << "0" << QStringList{QString::fromUtf8("读取数据失败！")}
                                     << QStringList{};
    QTest::newRow("Get All") << false << int{IDC_GET_ALL} << "0" << QStringList{"Get Crosspoint Info Succeed."}
                             << QStringList{"[Resp]  Get CrossPoint Succeed[1,2,3,4]", "[Oper]  Get All Crosspoint Info"};
    QTest::newRow("PGM Set 5") << false << int{IDC_PGM_SET} << "5" << QStringList{"Set Succeed."}
                               << QStringList{"[Resp]  Set Succeed.", "[Oper]  Set Pgm Channel Id(5)"};
    QTest::newRow("PGM Set abc") << false << int{IDC_PGM_SET} << "abc"
                                 << QStringList{"Enter an integer between 0 and 255.",
                                                "Please Set Pgm Channel in middle of 1~18 "}
                                 << QStringList{};
  }

  void anOperationShowsAndLogsWhatItAlwaysDid() {
    QFETCH(bool, silent);
    QFETCH(int, button);
    QFETCH(QString, pgm);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, log);
    SimProcess silentSim;
    if (silent) {
      QVERIFY(silentSim.Start({"--baud", "0", "--fault", "silent"}));
      setenv("M2100_COM2", silentSim.Device().c_str(), 1);
    }
    TempDir logs;
    dialog_ = std::make_unique<CVEK_RT_Com_M2100Dlg>();
    dialog_->SetMessagePresenter(&messages_);
    dialog_->Core().SetLogFolder(logs.Path());
    dialog_->show();
    List(IDC_COM_LIST)->setCurrentIndex(silent ? 1 : 0);
    OpenCom();
    Edit(IDC_PGM_EDIT)->setText(pgm);
    Heartbeat beat(*dialog_, W(IDC_PGM_GET));
    Click(button);
    QCOMPARE(messages_.texts, messages);
    Click(IDC_CLOSE_COM);
    QCOMPARE(LogLines(logs.Path()), log);
    if (silent) {
      QVERIFY2(beat.ticks > 100, qPrintable(QStringLiteral("%1 ticks in the read").arg(beat.ticks)));
      QVERIFY(beat.answered);
      qInfo("longest the window's event loop was away: %lld ms", static_cast<long long>(beat.longestGapMs));
      QVERIFY2(beat.longestGapMs < 100, qPrintable(QStringLiteral("%1 ms").arg(beat.longestGapMs)));
      unsetenv("M2100_COM2");
    }
  }

  // While an operation runs no second one starts, from a click, a key, a
  // shortcut or UI automation; the window itself stays enabled (it looks
  // as it did) and shows the busy cursor.
  void nothingElseStartsWhileAnOperationRuns() {
    SimProcess silentSim;
    QVERIFY(silentSim.Start({"--baud", "0", "--fault", "silent"}));
    setenv("M2100_COM2", silentSim.Device().c_str(), 1);
    dialog_ = std::make_unique<CVEK_RT_Com_M2100Dlg>();
    dialog_->SetMessagePresenter(&messages_);
    dialog_->Core().DisableLogFile();
    dialog_->show();
    List(IDC_COM_LIST)->setCurrentIndex(1);
    OpenCom();
    QSignalSpy pgmGet(qobject_cast<QPushButton*>(W(IDC_PGM_GET)), &QPushButton::clicked);
    bool enabled = false, busy = false;
    int records = 0;
    QString pgmText, pgmTextAfter;
    Heartbeat beat(*dialog_, W(IDC_PGM_GET));
    beat.duringOperation = [&] {
      QTest::mouseClick(W(IDC_PGM_GET), Qt::LeftButton);
      QTest::keyClick(W(IDC_PGM_EDIT), Qt::Key_Return);
      // Text from an input method (dead keys, compose, CJK input).
      pgmText = qobject_cast<QLineEdit*>(W(IDC_PGM_EDIT))->text();
      QInputMethodEvent typed;
      typed.setCommitString(QStringLiteral("9"));
      QApplication::sendEvent(W(IDC_PGM_EDIT), &typed);
      pgmTextAfter = qobject_cast<QLineEdit*>(W(IDC_PGM_EDIT))->text();
      QTest::keyClick(dialog_.get(), Qt::Key_F1);
      QTest::keyClick(dialog_.get(), Qt::Key_Escape);
      QAccessible::queryAccessibleInterface(W(IDC_PST_GET))
          ->actionInterface()
          ->doAction(QAccessibleActionInterface::pressAction());
      enabled = dialog_->isEnabled() && W(IDC_PGM_GET)->isEnabled();
      records = static_cast<int>(dialog_->Core().Traffic().Records().size());
      QTimer::singleShot(400, dialog_.get(), [&] { busy = QApplication::overrideCursor() != nullptr &&
                                           QApplication::overrideCursor()->shape() == Qt::WaitCursor; });
    };
    Click(IDC_GET_ALL);
    QCOMPARE(pgmGet.count(), 0);
    QCOMPARE(pgmTextAfter, pgmText);
    QVERIFY(enabled);
    QVERIFY(busy);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(dialog_->isVisible());
    QCOMPARE(records, 1);  // "Open Com" alone
    QCOMPARE(messages_.texts, QStringList{QString::fromUtf8("读取数据失败！")});
    QCOMPARE(dialog_->Core().Traffic().Records().size(), std::size_t{2});
    unsetenv("M2100_COM2");
  }

  // Closing the window during a read: the exchange ends at once, without
  // its message, the window's loop returns as the program's does, and the
  // log holds the exchange, marked as cut short.
  void closingDuringAReadEndsItAndLogsIt() {
    SimProcess silentSim;
    QVERIFY(silentSim.Start({"--baud", "0", "--fault", "silent"}));
    setenv("M2100_COM2", silentSim.Device().c_str(), 1);
    TempDir logs;
    dialog_ = std::make_unique<CVEK_RT_Com_M2100Dlg>();
    dialog_->SetMessagePresenter(&messages_);
    dialog_->Core().SetLogFolder(logs.Path());
    List(IDC_COM_LIST)->setCurrentIndex(1);
    QElapsedTimer sinceClose;
    QTimer::singleShot(0, [&] {
      OpenCom();
      Heartbeat beat(*dialog_, W(IDC_PGM_GET));
      beat.duringOperation = [&] {
        QTimer::singleShot(200, [&] {
          sinceClose.start();
          dialog_->close();
        });
      };
      Click(IDC_GET_ALL);
      if (dialog_->isVisible()) dialog_->reject();  // it was never closed: the test fails below
    });
    dialog_->exec();  // as the program runs it
    const qint64 closingMs = sinceClose.elapsed();
    QVERIFY(sinceClose.isValid());
    QVERIFY2(closingMs < 1000, qPrintable(QStringLiteral("%1 ms").arg(closingMs)));
    QCOMPARE(dialog_->result(), int{QDialog::Rejected});
    QVERIFY(messages_.texts.isEmpty());
    dialog_.reset();  // the log file closes with the process, here with the window's console
    QCOMPARE(LogLines(logs.Path()), QStringList{"[Oper]  Get All Crosspoint Info -- cut short: stopped"});
    unsetenv("M2100_COM2");
  }

  // A deletion asked for during an operation (deleteLater, from any event
  // handled in its waits) waits for the operation's end: the window is not
  // destroyed under the exchange that runs on it.
  void deleteLaterDuringAReadWaitsForItsEnd() {
    SimProcess silentSim;
    QVERIFY(silentSim.Start({"--baud", "0", "--fault", "silent"}));
    setenv("M2100_COM2", silentSim.Device().c_str(), 1);
    auto* dialog = new CVEK_RT_Com_M2100Dlg();
    dialog_.reset();
    QPointer<CVEK_RT_Com_M2100Dlg> alive = dialog;
    dialog->SetMessagePresenter(&messages_);
    dialog->Core().DisableLogFile();
    qobject_cast<QComboBox*>(dialog->Control(IDC_COM_LIST))->setCurrentIndex(1);
    bool aliveAtEnd = false;
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
      qobject_cast<QPushButton*>(dialog->Control(IDC_OPEN_COM))->click();
      Heartbeat beat(*dialog, dialog->Control(IDC_PGM_GET));
      beat.duringOperation = [&] { QTimer::singleShot(50, dialog, [dialog] { dialog->deleteLater(); }); };
      // The window's own button, as the operator presses it.
      qobject_cast<QPushButton*>(dialog->Control(IDC_GET_ALL))->click();
      aliveAtEnd = !alive.isNull() && !dialog->Operating();
      QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    loop.exec();
    QVERIFY(aliveAtEnd);
    QTRY_VERIFY(alive.isNull());  // and goes once the operation has ended
    unsetenv("M2100_COM2");
  }

  void cleanupTestCase() { sim_.Stop(); }
};

QTEST_MAIN(ConsoleWindowTest)
#include "ui_test.moc"
