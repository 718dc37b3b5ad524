#include "ui/app.h"

#include <QApplication>
#include <QTimer>

#include "m2100_version.h"
#include "ui/app_icon.h"
#include "ui/console_dialog.h"
#include "ports/port_map.h"
#include "ui/restart_registration.h"

int CVEK_RT_Com_M2100App::InitInstance(int& argc, char** argv, const std::string& logFolder) {
  RegisterForRestart();
  QApplication app(argc, argv);
  // The application name, the caption of every message, stays the one taken
  // from the executable's file name.
  QApplication::setOrganizationName(QString::fromUtf8(SETTINGS_KEY));
  QApplication::setApplicationVersion(QString::fromLatin1(M2100_VERSION));
  QApplication::setWindowIcon(AppIcon());
  // Lets the desktop match the window to the menu entry it was started from.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.morvane.VEK_RT_Com_M2100"));

  const PortMap& ports = ProcessPortMap();  // the ports file is read, and its warnings shown, at start
  CVEK_RT_Com_M2100Dlg dialog;
  dialog.Core().SetLogFolder(logFolder);
  // Once the window is up, its one message about the ports file, if any.
  QTimer::singleShot(0, &dialog, [&dialog, &ports] { dialog.ShowPortsFileWarnings(ports.Warnings()); });
  dialog.exec();  // how it closed is not looked at
  return 0;
}
