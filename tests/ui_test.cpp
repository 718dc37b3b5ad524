// The console window on the offscreen platform: start state, layout,
// enabling, every button reaching the simulator, Enter, Escape, About.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdlib>

#include "console/control_ids.h"
#include "ui/about_dialog.h"
#include "ui/console_dialog.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "tests/sim_process.h"
#include "tests/temp_dir.h"

namespace {

// Drives the real console window against a simulator process and checks what the operator would
// see: control states, layout, messages and replies. One simulator serves the whole run and its
// device path reaches the window through an environment variable, while each test gets a fresh
// window and an empty message record. Switcher state therefore carries over from test to test, and
// the tests that set locks clear them before they end. A click returns only when its operation is
// over, so a message can be checked straight after it.
class RecordingPresenter : public MessagePresenter {
 public:
  // Returns at once where a message box would wait for the operator, so a click that ends in a
  // message does not block the test.
  void Show(QWidget*, const QString& caption, const QString& text) override {
    captions << caption;
    texts << text;
  }
  QStringList captions;
  QStringList texts;
};

// Always pressable, whether the port is open or not.
const QList<int> kAlwaysEnabled = {IDC_COM_LIST,      IDC_OPEN_COM,     IDC_TAKE_ALL,     IDC_TX_START,
                                   IDC_SET_ALL_LOCKS, IDC_CANCEL_ALL_LOCKS, IDC_AUX1_NEW_GET, IDC_AUX2_NEW_GET};

}  // namespace

// Qt Test runs the private slots as tests in the order they are declared, apart from the specially
// named ones: initTestCase and cleanupTestCase run once, init and cleanup around every test and
// every data row.
class ConsoleWindowTest : public QObject {
  Q_OBJECT

 private:
  SimProcess sim_;
  TempWorkingDir dir_;
  std::unique_ptr<CVEK_RT_Com_M2100Dlg> dialog_;
  // The window keeps a pointer to this object, so it has to outlive the window's use of it; init()
  // replaces its contents, never the object.
  RecordingPresenter messages_;

  QWidget* W(int id) { return dialog_->Control(id); }
  QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(W(id)); }
  QComboBox* List(int id) { return qobject_cast<QComboBox*>(W(id)); }
  // A click on a disabled button does nothing, so a test that needs the port must call OpenCom()
  // first. The id has to be a push button's, as the cast result is used directly.
  void Click(int id) { qobject_cast<QPushButton*>(W(id))->click(); }
  void OpenCom() {
    Click(IDC_OPEN_COM);
    QCOMPARE(messages_.texts.last(), QString::fromUtf8("打开串口成功！"));
    // Dropped so that a test can compare the whole list with just its own messages. The captions
    // are kept.
    messages_.texts.clear();
  }

 private slots:
  void initTestCase() {
    // The attach argument is what repliesShowInTheEditsAndLists later reads back as "Yes" for
    // Aux2.
    QVERIFY(sim_.Start({"--baud", "0", "--aux2-attach", "1"}));
    // Com1 is the entry a new window has selected, so OpenCom() reaches the simulator without
    // touching the list.
    setenv("M2100_COM1", sim_.Device().c_str(), 1);
  }

  void init() {
    dialog_ = std::make_unique<CVEK_RT_Com_M2100Dlg>();
    messages_ = RecordingPresenter();
    dialog_->SetMessagePresenter(&messages_);
    // With the log off, opening the port starts no log timers and the tests leave no log files in
    // the shared directory.
    dialog_->Core().DisableLogFile();
  }

  // Destroying the window closes its port, so the next test can open the same device afresh.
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
    // Goes through the whole template, so a control added there must either start disabled or be
    // listed in kAlwaysEnabled.
    for (std::size_t i = 0; i < dialog_template::kControlCount; ++i) {
      const int id = dialog_template::kControls[i].id;
      QCOMPARE(W(id)->isEnabled(), kAlwaysEnabled.contains(id));
    }
    QVERIFY(messages_.texts.isEmpty());
  }

  void layoutFollowsTheTemplate() {
    // Built from the window's own font, since the template's units scale with it; another font
    // would give other pixel positions.
    const DialogUnits du(dialog_->font());
    QWidget* previous = nullptr;
    for (std::size_t i = 0; i < dialog_template::kControlCount; ++i) {
      const auto& c = dialog_template::kControls[i];
      QWidget* w = W(c.id);
      QVERIFY(w != nullptr);
      QCOMPARE(w->property("controlId").toInt(), c.id);
      QCOMPARE(w->pos(), QPoint(du.X(c.x), du.Y(c.y)));
      // The height is left out: a drop list is built with a fixed closed height, not the one its
      // template entry gives.
      QCOMPARE(w->width(), du.X(c.width));
      QCOMPARE(w->accessibleName(), QString::fromUtf8(c.text));
      if (auto* button = qobject_cast<QPushButton*>(w)) QCOMPARE(button->text(), QString::fromUtf8(c.text));
      if (previous != nullptr) {
        // An editable list's own text field follows it in the chain.
        QWidget* next = previous->nextInFocusChain();
        while (previous->isAncestorOf(next)) next = next->nextInFocusChain();
        // Tab order has to follow template order, because each control is chained to the one built
        // before it.
        QCOMPARE(next, w);
      }
      previous = w;
    }
    // The trailing space belongs to the caption.
    QCOMPARE(qobject_cast<QPushButton*>(W(IDC_AUX2_SET))->text(), QStringLiteral("Set "));
    QCOMPARE(dialog_->size(), QSize(du.X(483), du.Y(458)));
    // Labels name their controls for assistive technology.
    int buddies = 0;
    for (QLabel* label : dialog_->findChildren<QLabel*>()) {
      if (label->buddy() != nullptr) {
        ++buddies;
        QCOMPARE(label->buddy()->accessibleName(), label->text());
      }
    }
    // One label for each control that has no caption of its own: 4 edits, 7 No/Yes lists and the
    // port list make 12.
    QCOMPARE(buddies, 12);
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(W(IDC_PGM_EDIT));
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->text(QAccessible::Name), QStringLiteral("PGM:"));
  }

  // Controls have fixed geometry and no layout manager, so a larger window only adds empty space.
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
    // The window's timers are its children and stay so after being stopped, the busy cursor's
    // delay among them, hence the filter on active ones.
    for (QTimer* t : dialog_->findChildren<QTimer*>()) {
      if (t->isActive()) intervals << t->interval();
    }
    // With the log disabled no log timer runs; the core's own tests cover them.
    QVERIFY(intervals.isEmpty());
    Click(IDC_CLOSE_COM);
    QCOMPARE(messages_.texts, QStringList{QStringLiteral("COM already Closed!")});
    QVERIFY(!W(IDC_CLOSE_COM)->isEnabled());
    QVERIFY(!W(IDC_PGM_SET)->isEnabled());
    // TX_START is in kAlwaysEnabled, so closing the port leaves it pressable while PGM Set goes
    // grey.
    QVERIFY(W(IDC_TX_START)->isEnabled());
  }

  void logTimersRunWhileThePortIsOpen() {
    dialog_.reset();
    // A new window is needed because init() has already turned off the log of the first one.
    dialog_ = std::make_unique<CVEK_RT_Com_M2100Dlg>();
    dialog_->SetMessagePresenter(&messages_);
    OpenCom();
    QList<int> intervals;
    for (QTimer* t : dialog_->findChildren<QTimer*>()) {
      if (t->isActive()) intervals << t->interval();
    }
    // The lists are compared in order, and the order in which the timers are found is not what is
    // being tested.
    std::sort(intervals.begin(), intervals.end());
    // In milliseconds: 60000 is one minute and 86400000 is 24 × 60 × 60 × 1000, one day.
    QCOMPARE(intervals, (QList<int>{60000, 86400000}));
    Click(IDC_CLOSE_COM);
    intervals.clear();
    for (QTimer* t : dialog_->findChildren<QTimer*>()) {
      if (t->isActive()) intervals << t->interval();
    }
    // Closing the port stops the daily timer and leaves the minute one running.
    QCOMPARE(intervals, QList<int>{60000});
    // The directory is shared by the whole run, so this count holds only while the other tests
    // keep their logs disabled.
    QCOMPARE(dir_.Files().size(), std::size_t{1});
  }

  void openComTakesTheListIndexPlusOne() {
    // Entries start at Com1, so index 11 is Com12. Its variable is cleared next, so that the
    // environment cannot lead it to a device.
    List(IDC_COM_LIST)->setCurrentIndex(11);
    unsetenv("M2100_COM12");
    Click(IDC_OPEN_COM);
    QCOMPARE(messages_.texts, QStringList{QString::fromUtf8("打开串口失败!")});
    QVERIFY(!W(IDC_CLOSE_COM)->isEnabled());
    QCOMPARE(messages_.captions.last(), QApplication::applicationName());
  }

  // Each row becomes one run of the test below, with its own window. The braces turn the id into a
  // plain int, because the value's type must match the column's.
  void eachButtonReachesItsOperation_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("message");
    QTest::newRow("Get All") << int{IDC_GET_ALL} << "Get Crosspoint Info Succeed.";
    QTest::newRow("PGM Get") << int{IDC_PGM_GET} << "Get Crosspoint Info Succeed.";
    QTest::newRow("PGM Set") << int{IDC_PGM_SET} << "Set Succeed.";
    QTest::newRow("PST Get") << int{IDC_PST_GET} << "Get Crosspoint Info Succeed.";
    QTest::newRow("PST Set") << int{IDC_PST_SET} << "Set Succeed.";
    QTest::newRow("Aux1 Get") << int{IDC_AUX1_GET} << "Get Crosspoint Info Succeed.";
    QTest::newRow("Aux1 Set") << int{IDC_AUX1_SET} << "Set Succeed.";
    QTest::newRow("Aux1 New Get") << int{IDC_AUX1_NEW_GET} << "Get Crosspoint Info Succeed.";
    QTest::newRow("Aux2 Get") << int{IDC_AUX2_GET} << "Get Crosspoint Info Succeed.";
    QTest::newRow("Aux2 Set") << int{IDC_AUX2_SET} << "Set Succeed.";
    QTest::newRow("Aux2 New Get") << int{IDC_AUX2_NEW_GET} << "Get Crosspoint Info Succeed.";
    QTest::newRow("TAKE") << int{IDC_TAKE} << "Set Succeed.";
    QTest::newRow("TAKE ALL") << int{IDC_TAKE_ALL} << "Set Succeed.";
    QTest::newRow("TX_START") << int{IDC_TX_START} << "Set Succeed.";
    QTest::newRow("Bypass Get") << int{IDC_BYPASS_GET} << "Get Bypass Info Succeed.";
    QTest::newRow("Bypass Set") << int{IDC_BYPASS_SET} << "Set Succeed.";
    QTest::newRow("Get ALL locks") << int{IDC_GET_DEST_LOCKS} << "Get Dest Lock Info Succeed.";
    QTest::newRow("PGM LOCK Set") << int{IDC_PGM_LOCK_SET} << "Set Succeed.";
    QTest::newRow("PST LOCK Set") << int{IDC_PST_LOCK_SET} << "Set Succeed.";
    QTest::newRow("Aux1 LOCK Set") << int{IDC_AUX1_LOCK_SET} << "Set Succeed.";
    QTest::newRow("Aux2 LOCK Set") << int{IDC_AUX2_LOCK_SET} << "Set Succeed.";
    QTest::newRow("Set All Lock") << int{IDC_SET_ALL_LOCKS} << "Set Succeed.";
    QTest::newRow("Cancel All Lock") << int{IDC_CANCEL_ALL_LOCKS} << "Set Succeed.";
    QTest::newRow("Get ATT Mode") << int{IDC_GET_AUX_ATTACH} << "Get Aux Att Info Succeed.";
  }

  void eachButtonReachesItsOperation() {
    QFETCH(int, button);
    QFETCH(QString, message);
    OpenCom();
    for (int id : {IDC_PGM_EDIT, IDC_PST_EDIT, IDC_AUX1_EDIT, IDC_AUX2_EDIT}) Edit(id)->setText("5");
    Click(button);
    // Comparing the whole list also proves that the operation showed one message and no more.
    QCOMPARE(messages_.texts, QStringList{message});
    Click(IDC_CANCEL_ALL_LOCKS);  // leave the simulator unlocked for the next row
  }

  void repliesShowInTheEditsAndLists() {
    OpenCom();
    for (int id : {IDC_PGM_EDIT, IDC_PST_EDIT, IDC_AUX1_EDIT, IDC_AUX2_EDIT}) Edit(id)->setText("7");
    Click(IDC_TAKE_ALL);
    Edit(IDC_PGM_EDIT)->setText("12");
    Click(IDC_PGM_SET);
    // Overwrites what was typed, so the values checked next can only come from the reply: 12 from
    // PGM Set, and 7 in the others from TAKE ALL.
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
    // New windows show "No" in this list, so "Yes" must have come from the simulator.
    QCOMPARE(List(IDC_AUX2_ATT_LIST)->currentText(), "Yes");
    Click(IDC_CANCEL_ALL_LOCKS);
  }

  void typedListTextCountsAsNoSelection() {
    OpenCom();
    QComboBox* bypass = List(IDC_BYPASS_LIST);
    bypass->setCurrentIndex(1);
    // Typing changes the text without choosing an entry, so the selection drops from 1 to -1, and
    // Bypass Set then sends "off".
    QTest::keyClicks(bypass->lineEdit(), "x");
    QCOMPARE(dialog_->ListSelection(NoYesList::Bypass), -1);
    Click(IDC_BYPASS_SET);
    Click(IDC_BYPASS_GET);
    QCOMPARE(bypass->currentText(), "No");  // the switcher was set off
  }

  void enterWithValidEditsClosesTheWindow() {
    dialog_->show();
    // A leading blank and trailing letters do not make an entry invalid.
    Edit(IDC_AUX1_EDIT)->setText(" 12abc");
    // The edit leaves Return unhandled, so it passes up to the window, which reads all four edits
    // before it accepts.
    QTest::keyClick(Edit(IDC_AUX1_EDIT), Qt::Key_Return);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(dialog_->result(), int{QDialog::Accepted});
    QVERIFY(messages_.texts.isEmpty());
  }

  void enterWithAnInvalidEditKeepsTheWindow() {
    dialog_->show();
    Edit(IDC_PST_EDIT)->setText("300");
    // The key goes to a different edit from the one holding 300, which shows that Enter checks
    // every edit and not just the focused one.
    QTest::keyClick(Edit(IDC_PGM_EDIT), Qt::Key_Return);
    QVERIFY(dialog_->isVisible());
    QCOMPARE(messages_.texts, QStringList{"Enter an integer between 0 and 255."});
    // The window is disabled while the message is open, which costs the edit its selection; the
    // selection has to be restored afterwards.
    QCOMPARE(Edit(IDC_PST_EDIT)->selectedText(), "300");
  }

  void escapeClosesTheWindow() {
    dialog_->show();
    // Escape rejects without reading the edits, so a value that Enter would refuse does not hold
    // the window open.
    Edit(IDC_PST_EDIT)->setText("300");
    QTest::keyClick(Edit(IDC_PGM_EDIT), Qt::Key_Escape);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(dialog_->result(), int{QDialog::Rejected});
  }

  void aboutBoxOpensFromItsCommand() {
    QCOMPARE(dialog_->AboutAction()->text(), QStringLiteral("&About VEK_RT_Com_M2100..."));
    QString caption, text;
    bool modal = false;
    // Queued before the command is triggered, because the About box runs its own event loop inside
    // trigger(). This step runs in that loop, reads the box and presses its button; otherwise
    // trigger() would not return.
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr) return;
      caption = box->windowTitle();
      modal = box->isModal();
      for (QLabel* l : box->findChildren<QLabel*>()) {
        // Labels without text are passed over; if several have text, the last one found is kept.
        if (!l->text().isEmpty()) text = l->text();
      }
      QPushButton* ok = box->findChild<QPushButton*>();
      if (ok != nullptr) ok->click();
    });
    dialog_->show();
    dialog_->AboutAction()->trigger();
    QCOMPARE(caption, QStringLiteral("About VEK_RT_Com_M2100"));
    QCOMPARE(text, QStringLiteral("VEK_RT_Com_M2100, Version 1.0"));
    QVERIFY(modal);
  }

  void cleanupTestCase() { sim_.Stop(); }
};

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(ConsoleWindowTest)
#include "ui_test.moc"
