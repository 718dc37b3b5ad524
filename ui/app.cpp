#include "ui/app.h"

#include <QApplication>

#include "ui/app_icon.h"
#include "ui/console_dialog.h"
#include "ui/restart_registration.h"

int CVEK_RT_Com_M2100App::InitInstance(int& argc, char** argv) {
  RegisterForRestart();
  QApplication app(argc, argv);
  // The application name, the caption of every message, stays the one taken
  // from the executable's file name.
  QApplication::setOrganizationName(QString::fromUtf8(SETTINGS_KEY));
  QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
  QApplication::setWindowIcon(AppIcon());

  CVEK_RT_Com_M2100Dlg dialog;
  dialog.exec();  // how it closed is not looked at
  return 0;
}
