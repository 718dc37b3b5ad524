// Test helper: tells a running program a console event as Windows does, by
// starting the system's console control routine on a thread in it: Ctrl+Break
// or the console window's closing, which wine gives no other way to send
// to a program whose output is a pipe.
//   console_event.exe PROGRAM.exe break|close
// Ends with 0 once the event is started in the one process of that name;
// 1, saying why on stderr, otherwise.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

namespace {

// The process of that executable name; 0 when none runs.
DWORD FindProcess(const wchar_t* name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, name) == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

int Fail(const char* what) {
  std::fprintf(stderr, "console_event: %s (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (std::wcscmp(argv[2], L"break") != 0 && std::wcscmp(argv[2], L"close") != 0)) {
    std::fprintf(stderr, "usage: console_event PROGRAM.exe break|close\n");
    return 1;
  }
  const DWORD event = std::wcscmp(argv[2], L"break") == 0 ? CTRL_BREAK_EVENT : CTRL_CLOSE_EVENT;
  const DWORD pid = FindProcess(argv[1]);
  if (pid == 0) return Fail("no such process");
  // The routine the system starts in a program for each console event; the
  // system's DLLs sit at the same address in every process.
  const HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll");
  const auto routine = kernelbase == nullptr ? nullptr
                                             : reinterpret_cast<LPTHREAD_START_ROUTINE>(
                                                   reinterpret_cast<void*>(GetProcAddress(kernelbase, "CtrlRoutine")));
  if (routine == nullptr) return Fail("no console control routine");
  const HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                         PROCESS_VM_WRITE | PROCESS_VM_READ,
                                     FALSE, pid);
  if (process == nullptr) return Fail("cannot open the process");
  const HANDLE thread =
      CreateRemoteThread(process, nullptr, 0, routine, reinterpret_cast<void*>(static_cast<DWORD_PTR>(event)), 0,
                         nullptr);
  const int status = thread == nullptr ? Fail("cannot start the routine in it") : 0;
  if (thread != nullptr) CloseHandle(thread);
  CloseHandle(process);
  return status;
}
