// Exchange time against the simulator on a pseudo-terminal at 38400 baud:
// Set PGM (10 + 1 bytes on the line) and Get All (8 + 25 bytes), with the
// read's pause ending on input (the POSIX backend) and with a plain 5 ms
// sleep between polls. Prints median, 95th percentile and their ratio to the
// wire time (bytes x 10 / 38400 s).
//   build/bench/exchange_bench [EXCHANGES]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/exchange_timing.h"
#include "serial/serial_platform_posix.h"

namespace {

// The same backend with the read pause as a plain sleep.
class PlainSleepPlatform : public PosixSerialPlatform {
 public:
  void PollPause(PortHandle, std::uint32_t ms) override { Sleep(ms); }
};

struct Sim {
  pid_t pid = -1;
  std::string device;
};

Sim StartSim(const char* baud) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  Sim sim;
  sim.pid = fork();
  if (sim.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(M2100_SIM_PATH, M2100_SIM_PATH, "--baud", baud, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char line[256] = {};
  if (f == nullptr || std::fgets(line, sizeof line, f) == nullptr) {
    std::fprintf(stderr, "exchange_bench: the simulator did not start\n");
    std::exit(1);
  }
  sim.device = line;
  sim.device.erase(sim.device.find_last_not_of("\r\n") + 1);
  return sim;
}

// Milliseconds per exchange: purge, write, read the full reply.
std::vector<double> Run(SerialPlatform& platform, const std::string& device, const Request& request, int n,
                        int gapUs = 0) {
  TAVO_WindowsComm port(platform);
  if (!port.Open(device) || !ApplyLineSettings(port)) {
    std::fprintf(stderr, "exchange_bench: cannot open %s\n", device.c_str());
    std::exit(1);
  }
  std::vector<double> times = TimeExchanges(port, request, n, gapUs);
  if (times.empty()) std::exit(1);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const Sim sim = StartSim("38400");
  const Sim unpaced = StartSim("0");
  struct Case {
    const char* name;
    Request request;
  };
  const Case cases[] = {{"Set PGM", REQ_SET_CROSSPOINT(1, 5)}, {"Get All", REQ_GET_CROSSPOINT(DEST_ALL)}};
  PosixSerialPlatform polled;
  PlainSleepPlatform plain;

  // What the pseudo-terminal and both programs cost without pacing: the
  // floor under the paced figures.
  std::printf("%d exchanges each\n\nUnpaced simulator (--baud 0):\n\n| exchange | median | p95 |\n|---|---|---|\n", n);
  for (const Case& c : cases) {
    const auto times = Run(polled, unpaced.device, c.request, n);
    std::printf("| %s | %.3f ms | %.3f ms |\n", c.name, Percentile(times, 0.5), Percentile(times, 0.95));
  }
  std::printf("\nSimulator at 38400 baud:\n\n");
  std::printf("| exchange | bytes on the line | wire time | read pause | median | p95 | median / wire | p95 / wire "
              "| median - wire | p95 - wire |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    const std::size_t bytes = c.request.frame.size() + c.request.replyLength;
    const double wireMs = static_cast<double>(bytes) * 10.0 * 1000.0 / 38400.0;
    for (auto [label, platform] : {std::pair<const char*, SerialPlatform*>{"ends on input", &polled},
                                   std::pair<const char*, SerialPlatform*>{"plain 5 ms sleep", &plain}}) {
      const auto times = Run(*platform, sim.device, c.request, n);
      const double median = Percentile(times, 0.5), p95 = Percentile(times, 0.95);
      std::vector<double> over;
      for (const double t : times) over.push_back(t - wireMs);
      std::printf("| %s | %zu | %.2f ms | %s | %.2f ms | %.2f ms | %.3f | %.3f | %.3f ms | %.3f ms |\n", c.name, bytes,
                  wireMs, label, median, p95, median / wireMs, p95 / wireMs, Percentile(over, 0.5),
                  Percentile(over, 0.95));
    }
  }
  // As `m2100ctl check` exchanges: 2.1 ms of quiet after each reply, so the
  // simulator is asleep when the next request comes.
  std::printf("\nWith 2.1 ms between exchanges, read pause ending on input:\n\n"
              "| exchange | wire time | median | p95 | median / wire | median - wire | p95 - wire |\n"
              "|---|---|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    const std::size_t bytes = c.request.frame.size() + c.request.replyLength;
    const double wireMs = static_cast<double>(bytes) * 10.0 * 1000.0 / 38400.0;
    const auto times = Run(polled, sim.device, c.request, n, 2100);
    const double median = Percentile(times, 0.5), p95 = Percentile(times, 0.95);
    std::printf("| %s | %.2f ms | %.2f ms | %.2f ms | %.3f | %.3f ms | %.3f ms |\n", c.name, wireMs, median, p95,
                median / wireMs, median - wireMs, p95 - wireMs);
  }
  for (const Sim* s : {&sim, &unpaced}) {
    kill(s->pid, SIGTERM);
    waitpid(s->pid, nullptr, 0);
  }
  return 0;
}
