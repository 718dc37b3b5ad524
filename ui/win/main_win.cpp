// VEK_RT_Com_M2100 on Windows: the application object runs the console
// window modally and ends when it closes.
#include <windows.h>

#include <commctrl.h>

#include "ui/restart_registration.h"
#include "ui/win/console_dialog_win.h"

class CVEK_RT_Com_M2100App {
 public:
  CVEK_RT_Com_M2100App() { RegisterForRestart(); }

  int InitInstance() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CVEK_RT_Com_M2100Dlg dialog;
    dialog.DoModal();  // how it closed is not looked at
    return 0;
  }
};

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  static CVEK_RT_Com_M2100App theApp;
  return theApp.InitInstance();
}
