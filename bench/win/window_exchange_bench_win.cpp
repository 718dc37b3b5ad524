// The Win32 window's exchange against the paced simulator behind COM1
// (bench/win/window_exchange_bench_win.sh runs it under wine): the time
// from a press to the end of its operation, two ways side by side,
// alternating, on the same console and port: as the window ran it before
// it kept its messages going (nothing pumped), and as it runs now, every
// wait on the line cut into slices with the thread's pending messages
// handled after each (PumpingSerialPlatform, and the dialog's PeekMessage
// loop). The window here is a message-only window with a view that keeps
// the edits and lists in memory and shows no box: what is measured is
// the pumping, not the drawing of the dialog's controls.
//   window_exchange_bench_win.exe [EXCHANGES]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/control_ids.h"
#include "ports/default_platform.h"
#include "ui/pumping_serial_platform.h"

namespace {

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

// As the dialog's DispatchPending, while `pumping`.
struct Pump {
  bool pumping = false;
  long dispatches = 0;  // turns of the messages while pumping
  bool operator()() {
    if (!pumping) return true;
    ++dispatches;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return true;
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
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"M2100BenchWindow";
  if (RegisterClassW(&windowClass) == 0) return 1;
  // The thread has a window, so that its message queue is a window's.
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "window_exchange_bench_win: no window\n");
    return 1;
  }
  MemoryView view;
  Pump pump;
  PumpingSerialPlatform pumping(DefaultSerialPlatform(), [&pump] { return pump(); });
  Console console(view, pumping);
  console.DisableLogFile();
  view.edits[0] = "5";  // PGM Set sends the same channel every time
  for (int i = 1; i < CHANNEL_EDIT_COUNT; ++i) view.edits[i] = "0";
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
    std::fprintf(stderr, "window_exchange_bench_win: cannot open Com1 (%s)\n", view.last.c_str());
    return 1;
  }
  std::printf("%d operations each, alternating\n\n"
              "| operation | wire time | not pumping (as before): median | p95 | pumping: median | p95 "
              "| pumping - not pumping: median | dispatches per operation |\n|---|---|---|---|---|---|---|---|\n",
              n);
  for (const Case& c : cases) {
    std::vector<double> before, after, difference;
    pump.dispatches = 0;
    for (int i = 0; i < n; ++i) {
      view.last.clear();
      pump.pumping = false;
      before.push_back(TimeMs([&] { console.Press(c.button); }));
      const bool beforeOk = view.last == c.reply;
      view.last.clear();
      pump.pumping = true;
      after.push_back(TimeMs([&] {
        pumping.OperationStarts();
        console.Press(c.button);
      }));
      if (!beforeOk || view.last != c.reply) {
        std::fprintf(stderr, "window_exchange_bench_win: %s said \"%s\"\n", c.name, view.last.c_str());
        return 1;
      }
      difference.push_back(after.back() - before.back());
    }
    std::printf("| %s | %.2f ms | %.3f ms | %.3f ms | %.3f ms | %.3f ms | %+.3f ms | %.1f |\n", c.name, c.wireMs,
                Percentile(before, 0.5), Percentile(before, 0.95), Percentile(after, 0.5), Percentile(after, 0.95),
                Percentile(difference, 0.5), static_cast<double>(pump.dispatches) / n);
  }
  // What one turn of the messages costs when none are pending: what an
  // exchange pays each PUMP_INTERVAL_MS of waiting.
  std::vector<double> turns;
  pump.pumping = true;
  for (int i = 0; i < 1000; ++i) turns.push_back(TimeMs([&] { pump(); }) * 1000.0);
  std::printf("\none turn of the messages, none pending: median %.1f us, p95 %.1f us\n", Percentile(turns, 0.5),
              Percentile(turns, 0.95));
  std::fflush(stdout);
  DestroyWindow(window);
  return 0;
}
