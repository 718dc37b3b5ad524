// m2100d against the console's own exchange, side by side, on two paced
// simulators alike (pseudo-terminals at 38400 baud), the two taking turns
// so that both run under the same load:
//   1. a set's round trip: POST /api/crosspoint over a kept-alive connection,
//      against the console in this process running what the service runs
//      for it (Set PGM, then Get All to read it back), as m2100ctl runs
//      `--pgm N set-pgm get-all` once its port is open; each split at the
//      simulator's frame log into the time before the set's first byte and
//      after the report's last;
//   2. push latency: from the last byte of the read-back's report, as the
//      simulator's frame log stamps it, to the state event at a WebSocket
//      client (both on this machine's system clock);
//   3. 32 clients at once, each posting back to back: sets a second against
//      the console's back-to-back rate, the line's limit;
//   4. idle: m2100d's CPU and resident memory with the 1 s poll.
//   build/bench/service_bench [SETS] [IDLE_SECONDS]
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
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
#include "console/console.h"
#include "ports/default_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "service_bench: %s\n", why.c_str());
  std::exit(1);
}

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// Starts `path` with `args`, its stdout on a pipe.
Child Start(const char* path, std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) Fail("pipe");
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{const_cast<char*>(path)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path, argv.data());
    _exit(127);
  }
  close(out[1]);
  child.out = fdopen(out[0], "r");
  return child;
}

std::string FirstLine(const Child& child) {
  char line[512] = {};
  if (child.out == nullptr || std::fgets(line, sizeof line, child.out) == nullptr) return {};
  std::string text = line;
  text.erase(text.find_last_not_of("\r\n") + 1);
  return text;
}

void Stop(Child& child) {
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  if (child.out != nullptr) std::fclose(child.out);
}

// Microseconds since local midnight, as the simulator's frame log stamps.
std::int64_t LocalDayUs(std::chrono::system_clock::time_point t) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(us / 1000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return (local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec) * 1000000LL + us % 1000000;
}

// A kept-alive loopback connection, TCP_NODELAY as a panel would have it.
class Connection {
 public:
  explicit Connection(int port) : port_(port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("cannot connect to m2100d");
  }
  ~Connection() { close(fd_); }

  void Send(const std::string& text) {
    if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) Fail("send");
  }

  // Reads until `count` more bytes than the buffer holds are there.
  bool Fill(std::size_t count) {
    while (buffer_.size() < count) {
      char chunk[8192];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  // One HTTP request and its answer's status and body.
  int Request(const char* method, const std::string& target, const std::string& body, std::string* answer = nullptr) {
    std::string request = std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(port_) + "\r\n";
    if (!body.empty()) {
      request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    Send(request + "\r\n" + body);
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(buffer_.size() + 1)) return -1;
    }
    const std::string head = buffer_.substr(0, end);
    const int status = std::atoi(head.c_str() + 9);
    std::size_t length = 0;
    if (const auto at = head.find("Content-Length: "); at != std::string::npos) {
      length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
    }
    if (!Fill(end + 4 + length)) return -1;
    if (answer != nullptr) *answer = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    return status;
  }

  // A WebSocket's upgrade; then Message() reads what the server sends.
  void Upgrade() {
    Send("GET /api/ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
         "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n");
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(buffer_.size() + 1)) Fail("no WebSocket upgrade");
    }
    if (buffer_.compare(0, 12, "HTTP/1.1 101") != 0) Fail("WebSocket refused: " + buffer_.substr(0, end));
    buffer_.erase(0, end + 4);
  }

  // The next message from the server (unmasked, unfragmented text).
  std::string Message() {
    if (!Fill(2)) Fail("WebSocket closed");
    std::size_t length = static_cast<std::uint8_t>(buffer_[1]) & 0x7F, header = 2;
    if (length == 126) {
      if (!Fill(4)) Fail("WebSocket closed");
      length = (static_cast<std::uint8_t>(buffer_[2]) << 8) | static_cast<std::uint8_t>(buffer_[3]);
      header = 4;
    } else if (length == 127) {
      if (!Fill(10)) Fail("WebSocket closed");
      length = 0;
      for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<std::uint8_t>(buffer_[i]);
      header = 10;
    }
    if (!Fill(header + length)) Fail("WebSocket closed");
    std::string message = buffer_.substr(header, length);
    buffer_.erase(0, header + length);
    return message;
  }

 private:
  int fd_;
  int port_;
  std::string buffer_;
};

std::string SetBody(int source) { return R"({"dest":"pgm","source":)" + std::to_string(source) + "}"; }

void PrintRow(const char* what, const std::vector<double>& ms) {
  std::printf("| %s | %.3f ms | %.3f ms | %.3f ms |\n", what, Percentile(ms, 0.5), Percentile(ms, 0.95),
              Percentile(ms, 1.0));
}

// The frame log's lines from `from` on: received ("rx") or sent, and when
// (microseconds since local midnight).
struct LoggedFrame {
  bool received;
  std::int64_t us;
};

std::vector<LoggedFrame> LoggedFrames(const std::string& path, std::size_t from) {
  std::ifstream file(path);
  std::string line;
  std::vector<LoggedFrame> frames;
  for (std::size_t i = 0; std::getline(file, line); ++i) {
    int h = 0, m = 0, s = 0;
    long us = 0;
    if (i < from || std::sscanf(line.c_str(), "%d:%d:%d.%ld", &h, &m, &s, &us) != 4) continue;
    frames.push_back({line.find(" sim rx ") != std::string::npos, (h * 3600LL + m * 60LL + s) * 1000000LL + us});
  }
  return frames;
}

std::size_t LineCount(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::size_t n = 0;
  while (std::getline(file, line)) ++n;
  return n;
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
// is four lines there (the set, its answer, Get All, its report).
void MatchFrames(const std::string& path, std::size_t from, std::vector<TimedSet>& timed) {
  const std::vector<LoggedFrame> frames = LoggedFrames(path, from);
  if (frames.size() != 4 * timed.size()) Fail(path + " holds " + std::to_string(frames.size()) + " frames");
  for (std::size_t i = 0; i < timed.size(); ++i) {
    if (!frames[4 * i].received || frames[4 * i + 3].received) Fail(path + ": not a set and its read-back");
    timed[i].firstRxUs = frames[4 * i].us;
    timed[i].lastTxUs = frames[4 * i + 3].us;
  }
}

std::int64_t NowUs() { return LocalDayUs(std::chrono::system_clock::now()); }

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

Child StartSim(const std::string& frameLog, std::string& device) {
  Child sim = Start(M2100_SIM_PATH, {"--baud", "38400", "--frame-log", frameLog});
  device = FirstLine(sim);
  if (device.empty()) Fail("the simulator did not start");
  return sim;
}

// m2100d on `device`; its HTTP port once the line is up.
Child StartDaemon(const std::string& device, std::vector<std::string> extra, int& port) {
  std::vector<std::string> args = {"--port", device, "--no-log", "--http", "127.0.0.1:0"};
  args.insert(args.end(), extra.begin(), extra.end());
  Child daemon = Start(M2100D_PATH, args);
  const std::string listening = FirstLine(daemon);
  const auto colon = listening.rfind(':');
  if (listening.rfind("listening on http://", 0) != 0 || colon == std::string::npos) Fail("m2100d: " + listening);
  port = std::atoi(listening.c_str() + colon + 1);
  Connection c(port);
  std::string body;
  for (int i = 0; i < 300 && body.find(R"("state":"up")") == std::string::npos; ++i) {
    c.Request("GET", "/api/state", "", &body);
    usleep(20000);
  }
  if (body.find(R"("state":"up")") == std::string::npos) Fail("the service's line is not up: " + body);
  return daemon;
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
        core.Read(StateRead::Crosspoints).outcome != Outcome::Report) {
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
      for (;;) {
        const std::string message = watcher.Message();
        if (message.rfind(R"({"seq":)", 0) == 0) break;
      }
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
  std::printf("Set PGM with its read-back (Set PGM 10 + 1 bytes, Get All 8 + 25 bytes: 11.46 ms of wire time):\n\n"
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
  const int total = rounds * kClients * kEach;
  const double lineRate = 1000.0 * total / consoleMs, serviceRate = 1000.0 * total / serviceMs;
  std::printf("\n%d clients at once, %d rounds of %d sets, turn about with the console (%d refused):\n\n"
              "| | sets/s | exchanges/s |\n|---|---|---|\n",
              kClients, rounds, kClients * kEach, refused.load());
  std::printf("| console back to back (the line's limit) | %.1f | %.1f |\n", lineRate, 2 * lineRate);
  std::printf("| m2100d, %d clients | %.1f | %.1f |\n", kClients, serviceRate, 2 * serviceRate);
  std::printf("\nm2100d reaches %.1f %% of the line's limit\n", 100.0 * serviceRate / lineRate);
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
