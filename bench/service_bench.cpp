// m2100d against the console's own exchange, side by side, on two paced
// simulators alike (pseudo-terminals at 38400 baud), the two taking turns
// so that both run under the same load:
//   1. a set's round trip: POST /api/crosspoint over a kept-alive connection,
//      against the console in this process running what the service runs
//      for it (Set PGM, then Get PGM to read it back), as m2100ctl runs
//      `--pgm N set-pgm get-pgm` once its port is open; each split at the
//      simulator's frame log into the time before the set's first byte and
//      after the report's last;
//   2. push latency: from the last byte of the read-back's report, as the
//      simulator's frame log stamps it, to the state event at a WebSocket
//      client (both on this machine's system clock);
//   3. 32 clients at once, each posting back to back: sets a second against
//      the console's back-to-back rate, each set read back on its own (the
//      service reads a run of waiting sets back once, after its last);
//   4. idle: m2100d's CPU and resident memory with the 1 s poll.
//   build/bench/service_bench [SETS] [IDLE_SECONDS]
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/exchange_timing.h"
#include "bench/service_harness.h"
#include "console/console.h"
#include "ports/default_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string SetBody(int source) { return R"({"dest":"pgm","source":)" + std::to_string(source) + "}"; }

void PrintRow(const char* what, const std::vector<double>& ms) {
  std::printf("| %s | %.3f ms | %.3f ms | %.3f ms |\n", what, Percentile(ms, 0.5), Percentile(ms, 0.95),
              Percentile(ms, 1.0));
}

// Over every thread of a process: nanoseconds run on a CPU, and waited
// runnable for one (the scheduler's own account, /proc/PID/task/*/schedstat).
void RunAndWait(pid_t pid, double& runNs, double& waitNs) {
  runNs = waitNs = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    double run = 0, wait = 0;
    if (stat >> run >> wait) {
      runNs += run;
      waitNs += wait;
    }
  }
  closedir(dir);
}

// Nanoseconds the calling thread has run on a CPU.
double ThreadRunNs() {
  std::ifstream stat("/proc/thread-self/schedstat");
  double run = 0;
  stat >> run;
  return run;
}

// utime + stime in clock ticks, and VmRSS in KiB, of a process.
void Usage(pid_t pid, long& ticks, long& rssKib) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) {
      stime = std::atol(field.c_str());
      break;
    }
  }
  ticks = utime + stime;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rssKib = std::atol(line.c_str() + 6);
  }
}

// One set as a client saw it: when it began and ended, and when the
// simulator received its first request and sent the read-back's report.
struct TimedSet {
  std::int64_t startUs, endUs;
  std::int64_t firstRxUs = 0, lastTxUs = 0;
};

// Fills in the simulator's side of each set from its frame log: each set
// is four lines there (the set, its answer, Get PGM, its report).
void MatchFrames(const std::string& path, std::size_t from, std::vector<TimedSet>& timed) {
  const std::vector<LoggedFrame> frames = LoggedFrames(path, from);
  if (frames.size() != 4 * timed.size()) Fail(path + " holds " + std::to_string(frames.size()) + " frames");
  for (std::size_t i = 0; i < timed.size(); ++i) {
    if (!frames[4 * i].received || frames[4 * i + 3].received) Fail(path + ": not a set and its read-back");
    timed[i].firstRxUs = frames[4 * i].us;
    timed[i].lastTxUs = frames[4 * i + 3].us;
  }
}

struct Split {
  std::vector<double> whole, before, after;  // ms: the set, to its first byte, from the last reply
};

Split SplitOf(const std::vector<TimedSet>& timed) {
  Split split;
  for (const TimedSet& t : timed) {
    split.whole.push_back(static_cast<double>(t.endUs - t.startUs) / 1000.0);
    split.before.push_back(static_cast<double>(t.firstRxUs - t.startUs) / 1000.0);
    split.after.push_back(static_cast<double>(t.endUs - t.lastTxUs) / 1000.0);
  }
  return split;
}

}  // namespace

int main(int argc, char** argv) {
  const int sets = argc > 1 ? std::max(32, std::atoi(argv[1])) : 400;
  const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  char folder[] = "/tmp/service-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) Fail("mkdtemp");
  // Two simulators alike, one for the console in this process and one for
  // m2100d, so that the two run turn about, under the same load.
  const std::string consoleLog = std::string(folder) + "/console-frames.log";
  const std::string serviceLog = std::string(folder) + "/service-frames.log";
  std::string consoleDevice, serviceDevice;
  Child consoleSim = StartSim(consoleLog, consoleDevice);
  Child serviceSim = StartSim(serviceLog, serviceDevice);
  std::printf("%d sets each; two simulators at 38400 baud (%s for the console, %s for m2100d)\n\n", sets,
              consoleDevice.c_str(), serviceDevice.c_str());

  Console core(DefaultSerialPlatform());
  core.DisableLogFile();
  if (core.OpenCom(consoleDevice) != Outcome::PortOpened) Fail("the console cannot open " + consoleDevice);
  const auto consoleSet = [&](int source) {
    if (core.SetCrosspoint(Destination::Pgm, static_cast<std::uint8_t>(source)).outcome != Outcome::Accepted ||
        core.ReadCrosspoint(Destination::Pgm).outcome != Outcome::Report) {
      Fail("console exchange");
    }
  };
  int port = 0;
  // Its 32 clients all come from 127.0.0.1: the bound on one address is raised with the others.
  Child daemon =
      StartDaemon(serviceDevice, {"--poll", "0", "--max-clients", "40", "--max-clients-per-address", "64"}, port);

  // 1 and 2. A set by the console, then the same over HTTP with a
  // WebSocket client watching, turn about; each set's state event is
  // waited for before the next.
  std::vector<TimedSet> consoleSets, httpSets;
  std::vector<double> push, eventAfterAnswer;
  double runNs0 = 0, waitNs0 = 0, runNs1 = 0, waitNs1 = 0, consoleRunNs = 0;
  {
    Connection watcher(port);
    watcher.Upgrade();
    watcher.Message();  // the whole state, on connect
    Connection client(port);
    const std::size_t consoleFrom = LineCount(consoleLog), serviceFrom = LineCount(serviceLog);
    RunAndWait(daemon.pid, runNs0, waitNs0);
    std::vector<std::int64_t> eventUs;
    for (int i = 0; i < sets; ++i) {
      // Another source than the one set last, so that every set is a change.
      const int source = 1 + (i + 7) % 16;
      TimedSet c{NowUs(), 0};
      const double before = ThreadRunNs();
      consoleSet(source);
      consoleRunNs += ThreadRunNs() - before;
      c.endUs = NowUs();
      consoleSets.push_back(c);
      TimedSet h{NowUs(), 0};
      if (client.Request("POST", "/api/crosspoint", SetBody(source)) != 200) Fail("POST refused");
      h.endUs = NowUs();
      httpSets.push_back(h);
      watcher.StateEvent();
      eventUs.push_back(NowUs());
    }
    RunAndWait(daemon.pid, runNs1, waitNs1);
    MatchFrames(consoleLog, consoleFrom, consoleSets);
    MatchFrames(serviceLog, serviceFrom, httpSets);
    for (std::size_t i = 0; i < eventUs.size(); ++i) {
      push.push_back(static_cast<double>(eventUs[i] - httpSets[i].lastTxUs) / 1000.0);
      eventAfterAnswer.push_back(static_cast<double>(eventUs[i] - httpSets[i].endUs) / 1000.0);
    }
  }
  const Split console = SplitOf(consoleSets), http = SplitOf(httpSets);
  std::vector<double> paired;
  for (std::size_t i = 0; i < console.whole.size(); ++i) paired.push_back(http.whole[i] - console.whole[i]);
  std::printf("Set PGM with its read-back (Set PGM 10 + 1 bytes, Get PGM 8 + 10 bytes: 7.55 ms of wire time):\n\n"
              "| | median | p95 | max |\n|---|---|---|---|\n");
  PrintRow("console in-process (m2100ctl's exchanges), whole set", console.whole);
  PrintRow("m2100d, POST /api/crosspoint kept alive, whole set", http.whole);
  PrintRow("m2100d minus console, set by set", paired);
  PrintRow("console: start to the set's first byte at the simulator", console.before);
  PrintRow("m2100d: POST sent to the set's first byte at the simulator", http.before);
  PrintRow("console: the report's last byte to the end", console.after);
  PrintRow("m2100d: the report's last byte to the HTTP answer read", http.after);
  std::printf("\nservice overhead at the median: %.3f ms (medians' difference), %.3f ms (set by set)\n\n",
              Percentile(http.whole, 0.5) - Percentile(console.whole, 0.5), Percentile(paired, 0.5));
  std::printf("CPU per set, by the scheduler's account: the console %.3f ms; m2100d's threads %.3f ms, and %.3f ms "
              "runnable but waiting for a CPU\n\n",
              consoleRunNs / 1e6 / sets, (runNs1 - runNs0) / 1e6 / sets, (waitNs1 - waitNs0) / 1e6 / sets);
  std::printf("Push: the state event at another WebSocket client\n\n| | median | p95 | max |\n|---|---|---|---|\n");
  PrintRow("from the read-back report's last byte (simulator's frame log)", push);
  PrintRow("after the HTTP answer was read", eventAfterAnswer);

  // 3. 32 clients at once, back to back, turn about with the console
  // running as many sets back to back: rounds of 32 x 4 sets.
  constexpr int kClients = 32, kEach = 4;
  const int rounds = std::max(1, sets / (kClients * kEach));
  std::vector<std::unique_ptr<Connection>> clients;
  // Each asks for the state as it connects, as a browser's first request
  // comes: a connection that has sent nothing yet holds one of the few
  // places a newcomer may take.
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::make_unique<Connection>(port));
    if (clients.back()->Request("GET", "/api/state", "") != 200) Fail("GET /api/state refused");
  }
  std::atomic<int> refused{0};
  double consoleMs = 0, serviceMs = 0;
  const std::size_t serviceFrom = LineCount(serviceLog);
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    for (int i = 0; i < kClients * kEach; ++i) consoleSet(1 + i % 16);
    consoleMs += MsSince(start);
    start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        for (int i = 0; i < kEach; ++i) {
          if (clients[c]->Request("POST", "/api/crosspoint", SetBody(1 + (c + i) % 16)) != 200) ++refused;
        }
      });
    }
    for (auto& t : threads) t.join();
    serviceMs += MsSince(start);
  }
  clients.clear();
  std::size_t serviceRequests = 0;
  for (const LoggedFrame& frame : LoggedFrames(serviceLog, serviceFrom)) serviceRequests += frame.received ? 1 : 0;
  const int total = rounds * kClients * kEach;
  const double lineRate = 1000.0 * total / consoleMs, serviceRate = 1000.0 * total / serviceMs;
  std::printf("\n%d clients at once, %d rounds of %d sets, turn about with the console (%d refused):\n\n"
              "| | sets/s | exchanges/s |\n|---|---|---|\n",
              kClients, rounds, kClients * kEach, refused.load());
  std::printf("| console back to back, each set read back on its own | %.1f | %.1f |\n", lineRate, 2 * lineRate);
  std::printf("| m2100d, %d clients (exchanges from its frame log) | %.1f | %.1f |\n", kClients, serviceRate,
              1000.0 * static_cast<double>(serviceRequests) / serviceMs);
  std::printf("\nm2100d reaches %.1f %% of the console's rate\n", 100.0 * serviceRate / lineRate);
  core.OnCloseCom();
  Stop(daemon);

  // 4. Idle with the 1 s poll, after two seconds for the start's reads.
  Child idle = StartDaemon(serviceDevice, {}, port);
  sleep(2);
  long ticks0 = 0, ticks1 = 0, rss = 0;
  Usage(idle.pid, ticks0, rss);
  const auto idleStart = Clock::now();
  sleep(static_cast<unsigned>(idleSeconds));
  Usage(idle.pid, ticks1, rss);
  const double seconds = MsSince(idleStart) / 1000.0;
  const double cpu = 100.0 * static_cast<double>(ticks1 - ticks0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
  std::printf("\nIdle, --poll 1000, over %.1f s: CPU %.2f %% (%ld ticks of 1/%ld s), resident %.1f MB\n", seconds, cpu,
              ticks1 - ticks0, sysconf(_SC_CLK_TCK), static_cast<double>(rss) / 1024.0);
  Stop(idle);
  Stop(consoleSim);
  Stop(serviceSim);
  std::remove(consoleLog.c_str());
  std::remove(serviceLog.c_str());
  rmdir(folder);
  return 0;
}
