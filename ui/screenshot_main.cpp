// Saves a picture of the console window, for the documentation:
//   m2100-screenshot OUT.png [open]
// "open" presses "Open Com" and "Get All" first, and also saves the message
// box of the open step as OUT-message.png, and the traffic window, after a
// few more operations, as OUT-traffic.png. "busy" (with Com1 leading to a
// silent switcher) presses "Open Com" and "Get All", widens the window
// during the read and saves what the display shows 1.5 s into it: the
// window, painted at its new size while the read waits.
#include <QApplication>
#include <QScreen>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include "console/control_ids.h"
#include "ui/console_dialog.h"
#include "ui/traffic_window.h"

namespace {
class SilentPresenter : public MessagePresenter {
 public:
  void Show(QWidget*, const QString&, const QString&) override {}
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString out = QString::fromLocal8Bit(argv[1]);
  const bool open = argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("open");
  CVEK_RT_Com_M2100Dlg dialog;
  SilentPresenter silent;
  dialog.SetMessagePresenter(&silent);
  dialog.Core().DisableLogFile();
  if (argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("busy")) {
    dialog.show();
    dialog.RunOperation(IDC_OPEN_COM);
    int status = 1;
    QTimer::singleShot(1000, [&] { dialog.resize(dialog.width() + 120, dialog.height() + 40); });
    QTimer::singleShot(1500, [&] {
      const QCursor* cursor = QApplication::overrideCursor();
      std::printf("operating: %s, busy cursor: %s\n", dialog.Operating() ? "yes" : "no",
                  cursor != nullptr && cursor->shape() == Qt::WaitCursor ? "yes" : "no");
      status = dialog.screen()->grabWindow(0).save(out) ? 0 : 1;
    });
    dialog.RunOperation(IDC_GET_ALL);  // 5 s on a silent switcher
    return status;
  }
  if (open) {
    // As the buttons press them, so that the traffic names each.
    for (const int id : {IDC_OPEN_COM, IDC_GET_ALL, IDC_BYPASS_GET, IDC_GET_DEST_LOCKS, IDC_PGM_SET, IDC_TX_START}) {
      dialog.Core().Press(id);
    }
  }
  dialog.SetMessagePresenter(nullptr);
  dialog.show();
  QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), QString::fromUtf8("打开串口成功！"),
                  QMessageBox::Ok, &dialog);
  if (open) {
    box.show();
    dialog.ShowTraffic();
  }
  int status = 1;
  QTimer::singleShot(500, [&] {
    status = dialog.grab().save(out) ? 0 : 1;
    if (open) {
      QString boxOut = out;
      boxOut.replace(QLatin1String(".png"), QLatin1String("-message.png"));
      if (!box.grab().save(boxOut)) status = 1;
      QString trafficOut = out;
      trafficOut.replace(QLatin1String(".png"), QLatin1String("-traffic.png"));
      if (dialog.Traffic() == nullptr || !dialog.Traffic()->grab().save(trafficOut)) status = 1;
    }
    app.quit();
  });
  app.exec();
  return status;
}
