// The Qt window's exchange against the paced simulator (38400 baud): the
// time from a button's press to the end of its operation, message included
// (a presenter that shows nothing), and the window painted after it, two
// ways side by side, alternating, on the same window and port: the
// operation pressed on the console directly, which handles no events while
// it waits (as the window ran it before it kept its events going), and run
// as the window runs it now (RunOperation: the input filter, the busy
// cursor's timer, and the window's pending events handled during the
// waits on the line).
//   QT_QPA_PLATFORM=offscreen build/bench/window_exchange_bench [EXCHANGES]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/exchange_timing.h"
#include "console/control_ids.h"
#include "ui/console_dialog.h"

namespace {

class SilentPresenter : public MessagePresenter {
 public:
  void Show(QWidget*, const QString&, const QString& text) override { last = text; }
  QString last;
};

struct Sim {
  pid_t pid = -1;
  std::string device;
};

Sim StartSim() {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  Sim sim;
  sim.pid = fork();
  if (sim.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(M2100_SIM_PATH, M2100_SIM_PATH, "--baud", "38400", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char line[256] = {};
  if (f == nullptr || std::fgets(line, sizeof line, f) == nullptr) {
    std::fprintf(stderr, "window_exchange_bench: the simulator did not start\n");
    std::exit(1);
  }
  sim.device = line;
  sim.device.erase(sim.device.find_last_not_of("\r\n") + 1);
  return sim;
}

// From the press until the window has painted what the operation changed.
template <typename Run>
double TimeMs(Run run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  QCoreApplication::processEvents();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const Sim sim = StartSim();
  setenv("M2100_COM1", sim.device.c_str(), 1);
  QApplication app(argc, argv);
  SilentPresenter messages;
  CVEK_RT_Com_M2100Dlg dialog;
  dialog.SetMessagePresenter(&messages);
  dialog.Core().DisableLogFile();
  dialog.show();
  dialog.RunOperation(IDC_OPEN_COM);
  if (!dialog.Core().PortIsOpen()) {
    std::fprintf(stderr, "window_exchange_bench: cannot open %s\n", sim.device.c_str());
    return 1;
  }
  // PGM Set sends the edit's channel, the same every time.
  qobject_cast<QLineEdit*>(dialog.Control(IDC_PGM_EDIT))->setText(QStringLiteral("5"));
  struct Case {
    const char* name;
    int button;
    const char* reply;
    double wireMs;
  };
  const Case cases[] = {{"Set PGM", IDC_PGM_SET, "Set Succeed.", 11 * 10 * 1000.0 / 38400},
                        {"Get All", IDC_GET_ALL, "Get Crosspoint Info Succeed.", 33 * 10 * 1000.0 / 38400}};
  std::printf("%d operations each, alternating\n\n"
              "| operation | wire time | not pumping (as before): median | p95 | pumping: median | p95 "
              "| pumping - not pumping: median |\n|---|---|---|---|---|---|---|\n",
              n);
  for (const Case& c : cases) {
    std::vector<double> before, after;
    for (int i = 0; i < n; ++i) {
      before.push_back(TimeMs([&] { dialog.Core().Press(c.button); }));
      after.push_back(TimeMs([&] { dialog.RunOperation(c.button); }));
      if (messages.last != QString::fromUtf8(c.reply)) {
        std::fprintf(stderr, "window_exchange_bench: %s said \"%s\"\n", c.name, qPrintable(messages.last));
        kill(sim.pid, SIGTERM);
        return 1;
      }
    }
    std::vector<double> difference;
    for (int i = 0; i < n; ++i) difference.push_back(after[static_cast<std::size_t>(i)] - before[static_cast<std::size_t>(i)]);
    std::printf("| %s | %.2f ms | %.3f ms | %.3f ms | %.3f ms | %.3f ms | %+.3f ms |\n", c.name, c.wireMs,
                Percentile(before, 0.5), Percentile(before, 0.95), Percentile(after, 0.5), Percentile(after, 0.95),
                Percentile(difference, 0.5));
  }
  // What one turn of the events costs when none are pending: what an
  // exchange pays each PUMP_INTERVAL_MS of waiting.
  std::vector<double> turns;
  for (int i = 0; i < 1000; ++i) {
    const auto start = std::chrono::steady_clock::now();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    turns.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("\none turn of the events, none pending: median %.1f us, p95 %.1f us\n", Percentile(turns, 0.5),
              Percentile(turns, 0.95));
  kill(sim.pid, SIGTERM);
  waitpid(sim.pid, nullptr, 0);
  return 0;
}
