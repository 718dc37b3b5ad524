// VEK_RT_Com_M2100 on Windows: the application object runs the console
// window modally and ends when it closes.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "m2100_version.h"
#include "ports/port_map.h"
#include "platform/program_arguments.h"
#include "ui/restart_registration.h"
#include "platform/win_text.h"
#include "ui/win/console_dialog_win.h"
#include "ui/window_options.h"

class CVEK_RT_Com_M2100App {
 public:
  CVEK_RT_Com_M2100App() { RegisterForRestart(); }

  int InitInstance(const std::string& logFolder) {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    const PortMap& ports = ProcessPortMap();  // the ports file is read at start
    // COM for the accessibility annotations; the window works without it.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    {
      CVEK_RT_Com_M2100Dlg dialog;
      dialog.Core().SetLogFolder(logFolder);
      dialog.SetPortsFileWarnings(ports.Warnings());
      dialog.DoModal();  // how it closed is not looked at
    }
    if (com) CoUninitialize();
    return 0;
  }
};

namespace {

WindowOptions ReadCommandLine() {
  std::vector<std::string> args = ProgramArguments(0, nullptr);  // from the wide command line
  if (!args.empty()) args.erase(args.begin());                    // the program's name
  return ParseWindowOptions(args);
}

// A line for the standard output the program was given, or for the console
// it was started from.
void WriteToStarter(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  const std::string line = text + "\r\n";
  DWORD written = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE) WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const WindowOptions options = ReadCommandLine();
  if (!options.error.empty()) {
    // A program without a console: the usage error in a box too.
    WriteToStarter("VEK_RT_Com_M2100: " + options.error);
    MessageBoxW(nullptr, Utf8ToWide(options.error).c_str(), ApplicationName().c_str(), MB_OK | MB_ICONWARNING);
    return 2;
  }
  if (options.version) {
    WriteToStarter(M2100_VERSION);
    return 0;
  }
  static CVEK_RT_Com_M2100App theApp;
  return theApp.InitInstance(options.logFolder);
}
