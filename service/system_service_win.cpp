// Windows: m2100d as a service of the Service Control Manager. The
// service runs the same program with the same options as a console would;
// what differs is around it: the service manager starts it (at boot), its
// stop control stops it as Ctrl+C does (through the platform's stop, which
// the program's StopSignalWatch waits on), standard output and error go to
// a file, and its log and token live under %ProgramData%\VEK_RT_Com_M2100.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shlobj.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_text.h"
#include "platform/exit_status.h"
#include "platform/program_arguments.h"
#include "platform/stop_signals_win.h"
#include "platform/system_text.h"
#include "platform/win_text.h"
#include "service/system_service.h"
#include "service/token.h"
#include "service/token_file_win.h"

namespace {

constexpr char kInstall[] = "--install-service";
constexpr char kRemove[] = "--remove-service";
constexpr char kService[] = "--service";
// The stop ends the exchange on the line (a read waits at most 5 s), then
// closes the port and the log: well inside this.
constexpr DWORD kStopHintMs = 15000;
// How long a removal waits for a running service to stop, and the run for
// the service manager to take it up.
constexpr DWORD kStopWaitMs = 30000;
constexpr DWORD kConnectWaitMs = 30000;

using Words = std::vector<std::string>;

// The service's folder under the machine's data folder (C:\ProgramData on
// Windows and wine); empty when the system names none. Asked of the shell,
// not of %ProgramData%: a service's environment may lack it.
std::string DataFolder() {
  wchar_t root[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, root) != S_OK) return {};
  return WideToUtf8(root) + "\\VEK_RT_Com_M2100";
}

std::string LogFolder(const std::string& name) { return DataFolder() + "\\logs\\" + name; }
std::string TokenPath() { return DataFolder() + "\\m2100d.token"; }
std::string MessagesPath(const std::string& name) { return LogFolder(name) + "\\m2100d-messages.txt"; }

// A name the service manager and a folder both take.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 80) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return name != "." && name != "..";
}

// Whether `word` is `option` or "option=VALUE".
bool IsOption(const std::string& word, const char* option) {
  return word == option || word.rfind(std::string(option) + "=", 0) == 0;
}

// The value of `option` in `words` (after it, or after its '='); nothing
// when it is not there.
std::optional<std::string> OptionValue(const Words& words, const char* option) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == option) return i + 1 < words.size() ? words[i + 1] : std::string();
    if (IsOption(words[i], option)) return words[i].substr(std::string(option).size() + 1);
  }
  return std::nullopt;
}

// One argument as CommandLineToArgvW reads it back: quoted when it holds a
// blank or a quote, backslashes doubled before a quote.
std::wstring Quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// A handle of the service manager's, closed when it goes.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

int Failed(const std::string& what, DWORD code) {
  std::cerr << "m2100d: " << what << ": " << SystemErrorText(code);
  if (code == ERROR_ACCESS_DENIED) std::cerr << " (this needs an administrator's command prompt)";
  std::cerr << "\n";
  return EXIT_FAILED;
}

int Install(const std::string& name, const Words& options) {
  if (DataFolder().empty()) {
    std::cerr << "m2100d: " << kInstall << ": the system names no %ProgramData% folder\n";
    return EXIT_FAILED;
  }
  // The service's own places, unless the options name others.
  Words run = {kService, name};
  run.insert(run.end(), options.begin(), options.end());
  if (!OptionValue(options, "--log-dir") && !OptionValue(options, "--no-log")) {
    run.insert(run.end(), {"--log-dir", LogFolder(name)});
  }
  if (!OptionValue(options, "--token-file")) run.insert(run.end(), {"--token-file", TokenPath()});
  const std::wstring program = ProgramPath();
  if (program.empty()) return Failed(std::string(kInstall) + " " + name, GetLastError());
  std::wstring command = Quoted(program);
  for (const std::string& word : run) command += L" " + Quoted(Utf8ToWide(word));

  const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) return Failed(std::string(kInstall) + " " + name, GetLastError());
  const std::wstring wideName = Utf8ToWide(name);
  const std::wstring display = L"VEK_RT_Com_M2100 m2100d (" + wideName + L")";
  const ScHandle service(CreateServiceW(manager.get(), wideName.c_str(), display.c_str(),
                                        SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS | DELETE,
                                        SERVICE_WIN32_OWN_PROCESS,
                                        SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                        nullptr, nullptr, nullptr));
  if (!service) {
    const DWORD code = GetLastError();
    if (code == ERROR_SERVICE_EXISTS) {
      std::cerr << "m2100d: " << kInstall << " " << name << ": a service of that name is installed already; "
                << kRemove << " " << name << " removes it\n";
      return EXIT_FAILED;
    }
    return Failed(std::string(kInstall) + " " + name, code);
  }
  const std::string port = OptionValue(options, "--port").value_or("COM1");
  std::wstring about = Utf8ToWide("Owns the M2100 switcher's line on " + port +
                                  " and serves it over HTTP/JSON and a WebSocket (m2100d).");
  SERVICE_DESCRIPTIONW description{about.data()};
  if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description)) {
    const DWORD code = GetLastError();
    // Not left half made: a second --install-service would find the name
    // taken by a service it never finished.
    DeleteService(service.get());
    return Failed(std::string(kInstall) + " " + name + ": its description", code);
  }
  std::cout << "m2100d: installed the service " << name << ", started at boot: " << WideToUtf8(command) << "\n"
            << "Start it now with \"sc start " << name << "\"; its messages go to " << MessagesPath(name) << "\n";
  return EXIT_OK;
}

bool QueryState(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
  DWORD size = 0;
  return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                              &size) != 0;
}

// Whether `service` runs this program as a service (its command line holds
// "--service"): a name mistyped never removes another program's service.
bool IsOurs(SC_HANDLE service) {
  DWORD size = 0;
  QueryServiceConfigW(service, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> bytes(size);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(bytes.data());
  if (!QueryServiceConfigW(service, config, size, &size) || config->lpBinaryPathName == nullptr) return false;
  const std::wstring command = config->lpBinaryPathName;
  return command.find(L" --service ") != std::wstring::npos;
}

int Remove(const std::string& name) {
  const std::string what = std::string(kRemove) + " " + name;
  const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return Failed(what, GetLastError());
  const ScHandle service(OpenServiceW(manager.get(), Utf8ToWide(name).c_str(),
                                      SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | DELETE));
  if (!service) {
    const DWORD code = GetLastError();
    if (code == ERROR_SERVICE_DOES_NOT_EXIST) {
      std::cerr << "m2100d: " << what << ": no service of that name is installed\n";
      return EXIT_FAILED;
    }
    return Failed(what, code);
  }
  if (!IsOurs(service.get())) {
    std::cerr << "m2100d: " << what << ": that service does not run m2100d; it stays\n";
    return EXIT_FAILED;
  }
  SERVICE_STATUS_PROCESS status{};
  if (!QueryState(service.get(), status)) return Failed(what, GetLastError());
  if (status.dwCurrentState != SERVICE_STOPPED) {
    SERVICE_STATUS told{};
    if (status.dwCurrentState != SERVICE_STOP_PENDING && !ControlService(service.get(), SERVICE_CONTROL_STOP, &told) &&
        GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
      return Failed(what + ": its stop", GetLastError());
    }
    const ULONGLONG until = GetTickCount64() + kStopWaitMs;
    while (QueryState(service.get(), status) && status.dwCurrentState != SERVICE_STOPPED &&
           GetTickCount64() < until) {
      Sleep(100);
    }
    if (status.dwCurrentState != SERVICE_STOPPED) {
      std::cerr << "m2100d: " << what << ": it did not stop within " << kStopWaitMs / 1000 << " s; it stays\n";
      return EXIT_FAILED;
    }
    std::cout << "m2100d: stopped the service " << name << "\n";
  }
  if (!DeleteService(service.get())) return Failed(what, GetLastError());
  std::cout << "m2100d: removed the service " << name << "\n";
  return EXIT_OK;
}

// --- Running under the service manager -------------------------------

// What the service manager's threads and the run share. One service per
// process: the run's, named on its command line.
struct Service {
  std::wstring name;
  SERVICE_STATUS_HANDLE handle = nullptr;
  HANDLE started = nullptr;   // ServiceMain has run (or the dispatcher failed)
  HANDLE finished = nullptr;  // the run has told its end
  DWORD dispatcherError = ERROR_SUCCESS;
  CRITICAL_SECTION lock;
  SERVICE_STATUS status{};
};
Service gService;

void Tell(DWORD state, DWORD exitCode = NO_ERROR, DWORD specific = 0, DWORD hintMs = 0) {
  EnterCriticalSection(&gService.lock);
  SERVICE_STATUS& s = gService.status;
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  s.dwWin32ExitCode = exitCode;
  s.dwServiceSpecificExitCode = specific;
  s.dwWaitHint = hintMs;
  s.dwCheckPoint = (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) ? s.dwCheckPoint + 1 : 0;
  if (gService.handle != nullptr) SetServiceStatus(gService.handle, &s);
  LeaveCriticalSection(&gService.lock);
}

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Tell(SERVICE_STOP_PENDING, NO_ERROR, 0, kStopHintMs);
      RaiseStop(15);  // as SIGTERM: the server's StopSignalWatch ends the run
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  gService.handle = RegisterServiceCtrlHandlerExW(gService.name.c_str(), OnControl, nullptr);
  if (gService.handle == nullptr) gService.dispatcherError = GetLastError();
  if (gService.handle != nullptr) Tell(SERVICE_START_PENDING, NO_ERROR, 0, kConnectWaitMs);
  SetEvent(gService.started);
  // The service lives as long as the run; its end is told from there.
  if (gService.handle != nullptr) WaitForSingleObject(gService.finished, INFINITE);
}

DWORD WINAPI Dispatch(void*) {
  SERVICE_TABLE_ENTRYW table[] = {{gService.name.data(), ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    gService.dispatcherError = GetLastError();
    SetEvent(gService.started);
  }
  return 0;
}

// Standard output and error into the service's messages file, appended.
// A service has no standard handles, so the C runtime's descriptors 1 and
// 2 are pointed at the file, and the process's handles with them.
bool SendOutputTo(const std::string& path, std::string& error) {
  const HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = SystemErrorText(GetLastError());
    return false;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
  if (fd < 0 || _dup2(fd, 1) != 0 || _dup2(fd, 2) != 0) {
    error = "its descriptors could not be set";
    if (fd < 0) CloseHandle(file);
    return false;
  }
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
  if (fd > 2) _close(fd);
  UseConsoleText();  // std::cout and std::cerr write to the handles set here, from now on
  return true;
}

// The run's preparation, told to the messages file once there is one; the
// status to end with when it fails.
std::optional<int> Prepare(const std::string& name, const Words& words) {
  std::string error;
  if (DataFolder().empty() || !MakeFolders(LogFolder(name), error) || !SendOutputTo(MessagesPath(name), error)) {
    return EXIT_FAILED;  // nowhere to say so but the service manager's exit code
  }
  std::cerr << "m2100d: started by the service manager as " << name << "\n";
  // The token the installation named, made at the first start.
  const auto tokenFile = OptionValue(words, "--token-file");
  if (tokenFile && *tokenFile == TokenPath() &&
      GetFileAttributesW(Utf8ToWide(*tokenFile).c_str()) == INVALID_FILE_ATTRIBUTES) {
    const std::string token = NewToken();
    if (token.empty() || !WriteServiceTokenFile(*tokenFile, token, error)) {
      std::cerr << "m2100d: cannot write a token to " << *tokenFile << ": "
                << (token.empty() ? "no random source" : error) << "\n";
      return EXIT_FAILED;
    }
    std::cerr << "m2100d: made the token " << *tokenFile << " (readable by SYSTEM and Administrators)\n";
  }
  return std::nullopt;
}

int RunAsService(const std::string& name, const Words& words, int argc, char** argv, int (*run)(int, char**)) {
  gService.name = Utf8ToWide(name);
  InitializeCriticalSection(&gService.lock);
  gService.started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gService.finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (gService.started == nullptr || gService.finished == nullptr) return Failed(kService, GetLastError());
  // The dispatcher on a thread of its own: the run keeps the main thread.
  const HANDLE dispatcher = CreateThread(nullptr, 0, Dispatch, nullptr, 0, nullptr);
  if (dispatcher == nullptr) return Failed(kService, GetLastError());
  if (WaitForSingleObject(gService.started, kConnectWaitMs) != WAIT_OBJECT_0 ||
      gService.dispatcherError != ERROR_SUCCESS) {
    const DWORD code = gService.dispatcherError;
    if (code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT || code == ERROR_SUCCESS) {
      std::cerr << "m2100d: " << kService << " " << name
                << ": this is the command line the service manager runs; start the service with \"sc start "
                << name << "\", or leave " << kService << " out to run in this console\n";
      return EXIT_USAGE;
    }
    return Failed(std::string(kService) + " " + name, code);
  }
  int status = EXIT_FAILED;
  if (const auto failed = Prepare(name, words)) {
    status = *failed;
  } else {
    // It takes stops from now on; one before the server runs ends the run
    // as soon as it starts (the platform keeps the stop).
    Tell(SERVICE_RUNNING);
    OutliveLogoff();
    status = run(argc, argv);
  }
  std::cout << std::flush;
  std::cerr << std::flush;
  Tell(SERVICE_STOPPED, status == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR, static_cast<DWORD>(status));
  SetEvent(gService.finished);
  // The dispatcher returns once the service is told stopped.
  WaitForSingleObject(dispatcher, kConnectWaitMs);
  CloseHandle(dispatcher);
  return status;
}

}  // namespace

int RunProgramOrService(int argc, char** argv, int (*run)(int, char**)) {
  const Words words = ProgramArguments(argc, argv);
  for (std::size_t i = 1; i < words.size(); ++i) {
    for (const char* option : {kInstall, kRemove, kService}) {
      if (!IsOption(words[i], option)) continue;
      if (i != 1) {
        std::cerr << "m2100d: " << option << " comes first: m2100d " << option << " NAME"
                  << (option == kRemove ? "" : " [OPTIONS]") << "\n";
        return EXIT_USAGE;
      }
      const Words rest(words.begin() + 1, words.end());
      const std::string name = OptionValue(rest, option).value_or("");
      if (!ValidName(name)) {
        std::cerr << "m2100d: " << option << " NAME: give a name of letters, digits, '-', '_' and '.'"
                  << (name.empty() ? "" : ", not \"" + name + "\"") << "\n";
        return EXIT_USAGE;
      }
      if (option != kService) UseConsoleText();  // an administrator's console: paths shown as they are
      const std::size_t skip = words[1] == option ? 3 : 2;  // "--x NAME" or "--x=NAME"
      const Words options(words.begin() + std::min(skip, words.size()), words.end());
      if (option == kInstall) return Install(name, options);
      if (option == kRemove) {
        if (!options.empty()) {
          std::cerr << "m2100d: " << kRemove << " NAME takes no further options\n";
          return EXIT_USAGE;
        }
        return Remove(name);
      }
      return RunAsService(name, options, argc, argv, run);
    }
  }
  return run(argc, argv);
}

void AddSystemServiceOptions(CLI::App& app) {
  // Taken here only to be shown and accepted: RunProgramOrService has read
  // them before.
  static std::string install, remove, service;
  const char* group = "Windows service (first on the command line)";
  app.add_option(kInstall, install,
                 "Register NAME with the service manager, started at boot, to run m2100d with the "
                           "options that follow; its log goes to %ProgramData%\\VEK_RT_Com_M2100\\logs\\NAME and its "
                           "token to %ProgramData%\\VEK_RT_Com_M2100\\m2100d.token (made at its first start, "
                           "readable by SYSTEM and Administrators) unless they name others; needs an administrator")
      ->type_name("NAME [OPTIONS]")
      ->group(group);
  app.add_option(kRemove, remove, "Stop the service NAME if it runs, and remove it")->type_name("NAME")->group(group);
  app.add_option(kService, service, "What the service manager runs (set by --install-service): run as its service NAME")
      ->type_name("NAME")
      ->group(group);
}
