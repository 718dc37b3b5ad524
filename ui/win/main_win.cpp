// VEK_RT_Com_M2100 on Windows: the application object runs the console
// window modally and ends when it closes.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "m2100_version.h"
#include "serial/port_map.h"
#include "ui/restart_registration.h"
#include "ui/win/console_dialog_win.h"

class CVEK_RT_Com_M2100App {
 public:
  CVEK_RT_Com_M2100App() { RegisterForRestart(); }

  int InitInstance() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    ProcessPortMap();  // the ports file is read at start
    // COM for the accessibility annotations; the window works without it.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    {
      CVEK_RT_Com_M2100Dlg dialog;
      dialog.DoModal();  // how it closed is not looked at
    }
    if (com) CoUninitialize();
    return 0;
  }
};

namespace {

// "--version" alone on the command line: the version goes to the standard
// output the program was given, or to the console it was started from.
bool AnswerVersion() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const bool asked = argv != nullptr && argc == 2 && std::wstring(argv[1]) == L"--version";
  if (argv != nullptr) LocalFree(argv);
  if (!asked) return false;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  const std::string line = std::string(M2100_VERSION) + "\r\n";
  DWORD written = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE) WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (AnswerVersion()) return 0;
  static CVEK_RT_Com_M2100App theApp;
  return theApp.InitInstance();
}
