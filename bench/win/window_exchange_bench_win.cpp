// The Win32 window's hand-over, against the paced simulator behind COM1
// (bench/win/window_exchange_bench_win.sh runs it under wine): the time
// from a press to the end of its operation, two ways side by side,
// alternating: the operation run on the window's own thread (as the window
// ran it before it had a worker), and on the window's worker with its calls
// passed back as the window passes them (MarshalledView: a sent message
// for a call that waits, posted messages for the writes, a wait that pumps
// the thread's messages until the worker's event is set).
// The window here is a message-only window with a view that keeps the
// edits and lists in memory and shows no box: what is measured is the
// hand-over between the threads, not the drawing of the dialog's controls.
//   window_exchange_bench_win.exe [EXCHANGES]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/control_ids.h"
#include "ports/default_platform.h"
#include "ui/marshalled_view.h"
#include "ui/operation_worker.h"

namespace {

constexpr UINT kRunInWindow = WM_APP + 2;  // as the window: run the call at lParam
constexpr UINT kRunPosted = WM_APP + 3;    // as the window: run and delete the call at lParam

// What the window's controls hold, without the controls; a message is kept,
// not shown.
class MemoryView : public ConsoleView {
 public:
  std::string ChannelEditText(ChannelEdit edit) override { return edits[static_cast<int>(edit)]; }
  void SetChannelEditText(ChannelEdit edit, const std::string& text) override {
    edits[static_cast<int>(edit)] = text;
  }
  void FocusChannelEdit(ChannelEdit) override {}
  int ListSelection(NoYesList list) override { return lists[static_cast<int>(list)]; }
  void SelectListEntry(NoYesList list, int index) override { lists[static_cast<int>(list)] = index; }
  void ShowMessage(const std::string& text) override { last = text; }
  void EnableControl(int, bool) override {}
  void SetTimer(unsigned, unsigned) override {}
  void KillTimer(unsigned) override {}
  int ComListSelection() override { return 0; }  // Com1

  std::string edits[CHANNEL_EDIT_COUNT];
  int lists[NO_YES_LIST_COUNT] = {};
  std::string last;
};

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunInWindow) {
    // A sent message overtakes posted ones: the writes posted before it first.
    MSG posted;
    while (PeekMessageW(&posted, hwnd, kRunPosted, kRunPosted, PM_REMOVE)) {
      std::unique_ptr<std::function<void()>> call(reinterpret_cast<std::function<void()>*>(posted.lParam));
      (*call)();
    }
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 0;
  }
  if (message == kRunPosted) {
    std::unique_ptr<std::function<void()>> call(reinterpret_cast<std::function<void()>*>(lParam));
    (*call)();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

struct Window {
  HWND hwnd = nullptr;
  MemoryView view;
  OperationWorker worker;

  void ToWindow(const std::function<void()>& call) {
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
      call();
      return;
    }
    SendMessageW(hwnd, kRunInWindow, 0, reinterpret_cast<LPARAM>(&call));
  }
  void PostToWindow(std::function<void()> call) {
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
      call();
      return;
    }
    auto* posted = new std::function<void()>(std::move(call));
    if (!PostMessageW(hwnd, kRunPosted, 0, reinterpret_cast<LPARAM>(posted))) {
      SendMessageW(hwnd, kRunInWindow, 0, reinterpret_cast<LPARAM>(posted));
      delete posted;
    }
  }
  // As the window's RunOperation: the worker runs the press while this
  // thread handles its messages, the worker's calls among them.
  void RunOnWorker(Console& console, MarshalledView& marshalled, int button) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    marshalled.Hold();
    worker.Start([&console, button] { console.Press(button); }, [done] { SetEvent(done); });
    for (;;) {
      const DWORD woke = MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    CloseHandle(done);
    MSG message;
    while (PeekMessageW(&message, hwnd, kRunPosted, kRunPosted, PM_REMOVE)) DispatchMessageW(&message);
    marshalled.Release();
  }
};

template <typename Run>
double TimeMs(Run run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int n = argc > 1 ? std::max(1, _wtoi(argv[1])) : 200;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"M2100BenchWindow";
  if (RegisterClassW(&windowClass) == 0) return 1;
  Window window;
  window.hwnd = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
  if (window.hwnd == nullptr) {
    std::fprintf(stderr, "window_exchange_bench_win: no window\n");
    return 1;
  }
  MarshalledView marshalled(
      window.view, [&window](const std::function<void()>& call) { window.ToWindow(call); },
      [&window](std::function<void()> call) { window.PostToWindow(std::move(call)); });
  // One console, as in the window: on the window's thread its calls pass
  // straight through the marshalled view.
  Console console(marshalled, DefaultSerialPlatform());
  console.DisableLogFile();
  window.view.edits[0] = "5";  // PGM Set sends the same channel every time
  for (int i = 1; i < CHANNEL_EDIT_COUNT; ++i) window.view.edits[i] = "0";
  struct Case {
    const char* name;
    int button;
    const char* reply;
    double wireMs;
  };
  const Case cases[] = {{"Set PGM", IDC_PGM_SET, "Set Succeed.", 11 * 10 * 1000.0 / 38400},
                        {"Get All", IDC_GET_ALL, "Get Crosspoint Info Succeed.", 33 * 10 * 1000.0 / 38400}};
  console.Press(IDC_OPEN_COM);
  if (!console.PortIsOpen()) {
    std::fprintf(stderr, "window_exchange_bench_win: cannot open Com1 (%s)\n", window.view.last.c_str());
    return 1;
  }
  std::printf("%d operations each, alternating\n\n"
              "| operation | wire time | on the window's thread: median | p95 | on a worker: median | p95 "
              "| worker - window thread: median |\n|---|---|---|---|---|---|---|\n",
              n);
  for (const Case& c : cases) {
    std::vector<double> before, after, difference;
    for (int i = 0; i < n; ++i) {
      window.view.last.clear();
      before.push_back(TimeMs([&] { console.Press(c.button); }));
      const bool beforeOk = window.view.last == c.reply;
      window.view.last.clear();
      after.push_back(TimeMs([&] { window.RunOnWorker(console, marshalled, c.button); }));
      if (!beforeOk || window.view.last != c.reply) {
        std::fprintf(stderr, "window_exchange_bench_win: %s said \"%s\"\n", c.name, window.view.last.c_str());
        return 1;
      }
      difference.push_back(after.back() - before.back());
    }
    std::printf("| %s | %.2f ms | %.3f ms | %.3f ms | %.3f ms | %.3f ms | %+.3f ms |\n", c.name, c.wireMs,
                Percentile(before, 0.5), Percentile(before, 0.95), Percentile(after, 0.5), Percentile(after, 0.95),
                Percentile(difference, 0.5));
  }
  std::fflush(stdout);
  DestroyWindow(window.hwnd);
  return 0;
}
