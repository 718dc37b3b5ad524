// m2100d's Videohub router port against its HTTP API, on one paced
// simulator (a pseudo-terminal at 38400 baud, with its frame log):
//   1. a route's latency: a Videohub block from client A to the routing
//      update at a second Videohub client B, against POST /api/crosspoint
//      (kept alive) timed to the same update at B, like with like, and the
//      POST's own round trip; turn about, every set a change of PGM;
//   2. sets a second set by set: one client, each set waiting for its
//      answer (HTTP) or its routing update (Videohub) before the next, with
//      each set's time on the line and its bytes from the frame log;
//   3. a salvo: 16 routes in one block over the four outputs, from the
//      block sent to the routing update that completes it at the client,
//      against the salvo's wire time in the frame log, whose sets are
//      checked to have reached the line whole and in the block's order.
//   build/bench/videohub_bench [SETS] [SALVOS]
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/exchange_timing.h"
#include "bench/service_harness.h"
#include "protocol/requests.h"
#include "tests/support/videohub_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using Route = std::pair<int, int>;  // output 0..3, input 0..17

constexpr int kOutputs = 4;
constexpr int kInputs = 18;
constexpr int kSalvoRoutes = 16;
const char* const kRouting = "VIDEO OUTPUT ROUTING:";
const char* const kDestinations[kOutputs] = {"pgm", "pst", "aux1", "aux2"};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 10 bits a byte (8N1) at 38400 baud.
double WireMs(std::size_t bytes) { return static_cast<double>(bytes) * 10.0 * 1000.0 / 38400.0; }

std::string RouteLine(const Route& r) { return std::to_string(r.first) + " " + std::to_string(r.second); }

std::string RouteBlock(const std::vector<Route>& routes) {
  std::string block = std::string(kRouting) + "\n";
  for (const Route& r : routes) block += RouteLine(r) + "\n";
  return block + "\n";
}

std::string SetBody(const Route& r) {
  return std::string(R"({"dest":")") + kDestinations[r.first] + R"(","source":)" + std::to_string(r.second + 1) +
         "}";
}

using Routing = std::array<int, kOutputs>;

void Apply(Routing& routing, const HubBlock& block) {
  if (block.header != kRouting) return;
  for (const std::string& line : block.lines) {
    int output = -1, input = -1;
    if (std::sscanf(line.c_str(), "%d %d", &output, &input) == 2 && output >= 0 && output < kOutputs) {
      routing[output] = input;
    }
  }
}

// A Videohub client past its first dump; `routing` gets the dump's.
std::unique_ptr<VideohubClient> HubClient(int port, const char* from, Routing* routing = nullptr) {
  auto client = std::make_unique<VideohubClient>(port, from);
  if (!client->Connected()) Fail(std::string("a Videohub client from ") + from + " cannot connect");
  const std::vector<HubBlock> dump = client->Dump();
  if (dump.empty() || dump.back().header != "END PRELUDE:") Fail("no Videohub dump up to END PRELUDE");
  for (const HubBlock& block : dump) {
    if (routing != nullptr) Apply(*routing, block);
  }
  return client;
}

// A route to `output` that changes it by `step` (1 to 17) inputs from
// `routing`, which it updates: every set is a change, so each brings a
// routing update.
Route Change(Routing& routing, int output, int step) {
  routing[output] = (routing[output] + step) % kInputs;
  return {output, routing[output]};
}

void AwaitRoute(VideohubClient& client, const Route& r) {
  if (!client.Await(kRouting, RouteLine(r))) Fail("no routing update " + RouteLine(r) + " within 30 s");
}

void PrintRow(const char* what, const std::vector<double>& ms) {
  std::printf("| %s | %.3f ms | %.3f ms | %.3f ms |\n", what, Percentile(ms, 0.5), Percentile(ms, 0.95),
              Percentile(ms, 1.0));
}

// The frame log of a run of sets, set by set: each set with what followed
// it on the line up to the next set.
struct SetOnLine {
  std::int64_t firstUs = 0, lastUs = 0;  // the set's frame, the last answer before the next set
  double lineMs = 0;                     // from the one to the other
  double turnaroundMs = 0;               // the set's answer to the first read's request
  std::size_t bytes = 0;                 // every byte both ways
  int reads = 0;                         // requests after the set (its read-back)
  std::size_t readRequestBytes = 0, readReplyBytes = 0;
};

bool IsSet(const LoggedFrame& f) { return f.received && f.bytes.size() > 2 && f.bytes[2] == TYPE_SET; }

std::vector<SetOnLine> SetsOnLine(const std::vector<LoggedFrame>& frames) {
  std::vector<SetOnLine> sets;
  for (const LoggedFrame& f : frames) {
    if (f.skipped) Fail("the frame log holds bytes that made no whole frame");
    if (IsSet(f)) {
      sets.emplace_back();
      sets.back().firstUs = f.us;
    }
    if (sets.empty()) continue;
    SetOnLine& s = sets.back();
    s.bytes += f.bytes.size();
    if (!f.received) {
      s.lastUs = f.us;
      s.lineMs = static_cast<double>(s.lastUs - s.firstUs) / 1000.0;
    }
    if (f.received && !IsSet(f)) {
      if (++s.reads == 1) s.turnaroundMs = static_cast<double>(f.us - s.lastUs) / 1000.0;
      s.readRequestBytes = f.bytes.size();
    } else if (!f.received && s.reads > 0) {
      s.readReplyBytes = f.bytes.size();
    }
  }
  return sets;
}

// The frame log past `from`, once it holds `lines` lines more and has not
// grown for 20 ms (1 s at most): a frame is logged just after it is
// written, so the last may trail the answer it brought.
std::vector<LoggedFrame> FramesSince(const std::string& frameLog, std::size_t from, std::size_t lines) {
  std::size_t seen = 0;
  for (int i = 0, quiet = 0; i < 100 && quiet < 2; ++i) {
    const std::size_t now = LineCount(frameLog);
    quiet = now >= from + lines && now == seen ? quiet + 1 : 0;
    seen = now;
    usleep(10000);
  }
  return LoggedFrames(frameLog, from);
}

// 1. Latency of one route, three ways, and where the time goes: when each
// was sent and its update came (the system's clock, as the frame log
// stamps), then each set's frames.
struct RouteTimes {
  std::vector<double> hub, httpToHub, httpRoundTrip;  // ms
  std::vector<std::int64_t> hubUs[2], httpUs[2];      // sent, update at B
  std::vector<SetOnLine> onLine;                      // hub, toHub, round trip, hub...
};

// Times one set from `send` to its update at `b`, both ways.
template <typename SendIt>
void TimeToUpdate(VideohubClient& b, const Route& r, SendIt send, std::vector<double>& ms,
                  std::vector<std::int64_t> (&us)[2]) {
  us[0].push_back(NowUs());
  const auto start = Clock::now();
  send();
  AwaitRoute(b, r);
  ms.push_back(MsSince(start));
  us[1].push_back(NowUs());
}

RouteTimes TimeRoutes(int httpPort, int hubPort, const std::string& frameLog, int rounds, Routing& routing) {
  auto a = HubClient(hubPort, "127.0.0.1");
  auto b = HubClient(hubPort, "127.0.0.2");
  Connection http(httpPort);
  RouteTimes times;
  const std::size_t from = LineCount(frameLog);
  for (int round = 0; round < rounds; ++round) {
    const Route byHub = Change(routing, 0, 1), toHub = Change(routing, 0, 1), roundTrip = Change(routing, 0, 1);
    TimeToUpdate(*b, byHub, [&] { a->Send(RouteBlock({byHub})); }, times.hub, times.hubUs);
    AwaitRoute(*a, byHub);
    TimeToUpdate(*b, toHub, [&] { http.SendRequest("POST", "/api/crosspoint", SetBody(toHub)); }, times.httpToHub,
                 times.httpUs);
    if (http.ReadAnswer() != 200) Fail("POST refused");
    AwaitRoute(*a, toHub);
    const auto start = Clock::now();
    if (http.Request("POST", "/api/crosspoint", SetBody(roundTrip)) != 200) Fail("POST refused");
    times.httpRoundTrip.push_back(MsSince(start));
    AwaitRoute(*b, roundTrip);
    AwaitRoute(*a, roundTrip);
  }
  times.onLine = SetsOnLine(FramesSince(frameLog, from, 12 * static_cast<std::size_t>(rounds)));
  if (times.onLine.size() != 3 * static_cast<std::size_t>(rounds)) Fail("not three sets a round on the line");
  return times;
}

// 2. Set by set: sets a second, and the line's share of each set.
struct SetBySet {
  double setsPerSecond = 0;
  std::vector<SetOnLine> onLine;
};

// The route of set `i` of a run: the four outputs in turn, the sources
// varying.
Route NthRoute(int i, Routing& routing) { return Change(routing, i % kOutputs, 1 + i % 5); }

SetBySet OverHttp(int httpPort, const std::string& frameLog, int sets, Routing& routing) {
  Connection http(httpPort);
  const std::size_t from = LineCount(frameLog);
  const auto start = Clock::now();
  for (int i = 0; i < sets; ++i) {
    if (http.Request("POST", "/api/crosspoint", SetBody(NthRoute(i, routing))) != 200) Fail("POST refused");
  }
  SetBySet result;
  result.setsPerSecond = 1000.0 * sets / MsSince(start);
  result.onLine = SetsOnLine(FramesSince(frameLog, from, 4 * static_cast<std::size_t>(sets)));
  return result;
}

SetBySet OverVideohub(int hubPort, const std::string& frameLog, int sets, Routing& routing) {
  auto a = HubClient(hubPort, "127.0.0.1");
  const std::size_t from = LineCount(frameLog);
  const auto start = Clock::now();
  for (int i = 0; i < sets; ++i) {
    const Route r = NthRoute(i, routing);
    a->Send(RouteBlock({r}));
    AwaitRoute(*a, r);
  }
  SetBySet result;
  result.setsPerSecond = 1000.0 * sets / MsSince(start);
  result.onLine = SetsOnLine(FramesSince(frameLog, from, 4 * static_cast<std::size_t>(sets)));
  return result;
}

// 3. A salvo of 16 routes in one block.
struct Salvo {
  double ackMs = 0;       // block sent to its ACK
  double ms = 0;          // block sent to the update that completes it
  int updates = 0;        // routing blocks on the way
  double lineMs = 0;      // the first set's frame to the last answer's, in the frame log
  std::size_t bytes = 0;  // every byte both ways
  int sets = 0, reads = 0;
};

// A salvo's routes from `routing`: each output four times, its inputs
// counting up from one to four more than it is now, four more an output
// (outputs 0 to 3 end 4, 8, 12 and 16 inputs on): each output's last route
// is a change from before the salvo and from its own route before it.
std::vector<Route> SalvoRoutes(const Routing& routing) {
  std::vector<Route> routes;
  for (int i = 0; i < kSalvoRoutes; ++i) {
    const int output = i % kOutputs, round = i / kOutputs;
    routes.emplace_back(output, (routing[output] + 1 + round + 4 * output) % kInputs);
  }
  return routes;
}

Routing RoutingAfter(const std::vector<Route>& routes, Routing routing) {
  for (const Route& r : routes) routing[r.first] = r.second;
  return routing;
}

// Empty when the salvo's sets reached the line whole, in the block's order,
// each acknowledged; else what was wrong.
std::string SalvoFault(const std::vector<LoggedFrame>& frames, const std::vector<Route>& routes) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].skipped) return "bytes that made no whole frame";
    if (!IsSet(frames[i])) continue;
    if (next == routes.size()) return "more sets than routes";
    const Route& r = routes[next++];
    const Request expected =
        REQ_SET_CROSSPOINT(static_cast<std::uint8_t>(r.first + 1), static_cast<std::uint8_t>(r.second + 1));
    if (frames[i].bytes != expected.frame) return "set " + std::to_string(next) + " is not route " + RouteLine(r);
    if (i + 1 == frames.size() || frames[i + 1].received || frames[i + 1].bytes != Bytes{ACK_BYTE}) {
      return "set " + std::to_string(next) + " was not acknowledged";
    }
  }
  return next == routes.size() ? std::string() : std::to_string(next) + " sets of " + std::to_string(routes.size());
}

Salvo SalvoOnLine(const std::vector<LoggedFrame>& frames) {
  Salvo salvo;
  std::int64_t firstUs = -1;
  for (const LoggedFrame& f : frames) {
    if (IsSet(f) && firstUs < 0) firstUs = f.us;
    if (firstUs < 0) continue;
    salvo.bytes += f.bytes.size();
    if (!f.received) salvo.lineMs = static_cast<double>(f.us - firstUs) / 1000.0;
    if (f.received) ++(IsSet(f) ? salvo.sets : salvo.reads);
  }
  return salvo;
}

std::vector<Salvo> TimeSalvos(int hubPort, const std::string& frameLog, int salvos) {
  Routing routing{};
  auto a = HubClient(hubPort, "127.0.0.1", &routing);
  std::vector<Salvo> result;
  for (int n = 0; n < salvos; ++n) {
    const std::vector<Route> routes = SalvoRoutes(routing);
    const Routing goal = RoutingAfter(routes, routing);
    const std::size_t from = LineCount(frameLog);
    const auto start = Clock::now();
    a->Send(RouteBlock(routes));
    Salvo timed;
    while (routing != goal) {
      const HubBlock block = a->ReadBlock();
      if (block.header == "<closed>") Fail("the Videohub port closed during a salvo");
      if (block.header == "ACK") timed.ackMs = MsSince(start);
      timed.updates += block.header == kRouting ? 1 : 0;
      Apply(routing, block);
    }
    timed.ms = MsSince(start);
    // 16 sets and their answers, and at least one read and its report.
    const std::vector<LoggedFrame> frames = FramesSince(frameLog, from, 2 * kSalvoRoutes + 2);
    if (const std::string fault = SalvoFault(frames, routes); !fault.empty()) {
      Fail("salvo " + std::to_string(n) + " on the line: " + fault);
    }
    const Salvo onLine = SalvoOnLine(frames);
    timed.lineMs = onLine.lineMs;
    timed.bytes = onLine.bytes;
    timed.sets = onLine.sets;
    timed.reads = onLine.reads;
    result.push_back(timed);
  }
  return result;
}

// Of the sets of kind `k` (0: by Videohub, 1: by HTTP to B): from sent to
// the set's frame at the simulator, and from the read-back's last byte to
// the update at B.
void PrintSplit(const RouteTimes& t) {
  std::vector<double> in[2], out[2];
  for (std::size_t i = 0; i < t.hub.size(); ++i) {
    const SetOnLine& byHub = t.onLine[3 * i];
    const SetOnLine& toHub = t.onLine[3 * i + 1];
    in[0].push_back(static_cast<double>(byHub.firstUs - t.hubUs[0][i]) / 1000.0);
    out[0].push_back(static_cast<double>(t.hubUs[1][i] - byHub.lastUs) / 1000.0);
    in[1].push_back(static_cast<double>(toHub.firstUs - t.httpUs[0][i]) / 1000.0);
    out[1].push_back(static_cast<double>(t.httpUs[1][i] - toHub.lastUs) / 1000.0);
  }
  PrintRow("Videohub: block sent to the set's frame at the simulator", in[0]);
  PrintRow("HTTP: POST sent to the set's frame at the simulator", in[1]);
  PrintRow("Videohub: the read-back's last byte to the update at B", out[0]);
  PrintRow("HTTP: the read-back's last byte to the update at B", out[1]);
}

void PrintRoutes(const RouteTimes& t) {
  std::printf("1. One route to PGM, turn about (%zu each):\n\n| | median | p95 | max |\n|---|---|---|---|\n",
              t.hub.size());
  PrintRow("Videohub: block sent by A to the routing update at B", t.hub);
  PrintRow("HTTP: POST sent to the routing update at Videohub client B", t.httpToHub);
  PrintRow("HTTP: POST /api/crosspoint round trip, kept alive", t.httpRoundTrip);
  PrintSplit(t);
  const double hub = Percentile(t.hub, 0.5);
  std::printf("\nVideohub minus HTTP at the median: %+.3f ms to the same update at B, %+.3f ms against the "
              "POST's round trip (goal: at most +0.2 ms)\n\n",
              hub - Percentile(t.httpToHub, 0.5), hub - Percentile(t.httpRoundTrip, 0.5));
}

std::vector<double> Field(const std::vector<SetOnLine>& sets, double (*of)(const SetOnLine&)) {
  std::vector<double> values;
  for (const SetOnLine& s : sets) values.push_back(of(s));
  return values;
}

// Medians over the sets: between a set's read-back and the next set, the
// line waits for the answer to reach the client and its next set to come.
std::vector<double> BetweenSets(const std::vector<SetOnLine>& sets) {
  std::vector<double> ms;
  for (std::size_t i = 1; i < sets.size(); ++i) {
    ms.push_back(static_cast<double>(sets[i].firstUs - sets[i - 1].lastUs) / 1000.0);
  }
  return ms;
}

void PrintSetBySetRow(const char* client, const SetBySet& r) {
  if (r.onLine.size() < 2) Fail("not two sets in the frame log");
  const auto line = Field(r.onLine, [](const SetOnLine& s) { return s.lineMs; });
  const auto turnaround = Field(r.onLine, [](const SetOnLine& s) { return s.turnaroundMs; });
  const auto bytes = Field(r.onLine, [](const SetOnLine& s) { return static_cast<double>(s.bytes); });
  const auto reads = Field(r.onLine, [](const SetOnLine& s) { return static_cast<double>(s.reads); });
  const SetOnLine& last = r.onLine.back();
  std::printf("| %s | %.1f | %.3f ms | %.3f ms | %.0f (read: %zu + %zu) | %.3f ms | %.3f ms | %.3f ms "
              "| %.0f to %.0f |\n",
              client, r.setsPerSecond, Percentile(line, 0.5), Percentile(line, 0.95), Percentile(bytes, 0.5),
              last.readRequestBytes, last.readReplyBytes, WireMs(static_cast<std::size_t>(Percentile(bytes, 0.5))),
              Percentile(turnaround, 0.5), Percentile(BetweenSets(r.onLine), 0.5), Percentile(reads, 0.0),
              Percentile(reads, 1.0));
}

void PrintSetBySet(const SetBySet& http, const SetBySet& hub) {
  std::printf("2. Set by set, one client, the four outputs in turn (%zu sets each; medians but the p95):\n\n"
              "| client | sets/s | set + read-back on the line | p95 | bytes both ways | their wire time "
              "| set's answer to the read | read-back's last byte to the next set | reads after a set |\n"
              "|---|---|---|---|---|---|---|---|---|\n",
              http.onLine.size());
  PrintSetBySetRow("HTTP, each POST's answer awaited", http);
  PrintSetBySetRow("Videohub, each route's update awaited", hub);
  std::printf("\ngoal: at least 125.7 sets/s\n\n");
}

void PrintSalvos(const std::vector<Salvo>& salvos) {
  std::vector<double> ack, ms, line, wire;
  int sets = 0, reads = 0, updates = 0;
  for (const Salvo& s : salvos) {
    ack.push_back(s.ackMs);
    updates = std::max(updates, s.updates);
    ms.push_back(s.ms);
    line.push_back(s.lineMs);
    wire.push_back(WireMs(s.bytes));
    sets = s.sets;
    reads = std::max(reads, s.reads);
  }
  std::printf("3. A salvo of %d routes in one block, the four outputs four times each (%zu salvos; every set "
              "reached the line whole, in order, acknowledged):\n\n| | median | p95 | max |\n|---|---|---|---|\n",
              kSalvoRoutes, salvos.size());
  PrintRow("block sent to its ACK", ack);
  PrintRow("block sent to the routing update that completes it", ms);
  PrintRow("on the line: the first set to the last answer (frame log)", line);
  PrintRow("wire time of the salvo's bytes (frame log)", wire);
  std::printf("\n%d sets, at most %d reads and %d routing updates a salvo; block to update at the median: "
              "%.3f x its wire time, %.3f x 54.4 ms (16 sets and one Get All; goal: within 1.1 x 54.4 ms = 59.8 ms)\n",
              sets, reads, updates, Percentile(ms, 0.5) / Percentile(wire, 0.5), Percentile(ms, 0.5) / 54.4);
}

}  // namespace

int main(int argc, char** argv) {
  const int sets = argc > 1 ? std::max(16, std::atoi(argv[1])) : 300;
  const int salvos = argc > 2 ? std::max(4, std::atoi(argv[2])) : 40;
  char folder[] = "/tmp/videohub-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) Fail("mkdtemp");
  const std::string frameLog = std::string(folder) + "/frames.log";
  std::string device;
  Child sim = StartSim(frameLog, device);
  int httpPort = 0;
  Child daemon = StartDaemon(device, {"--poll", "0", "--videohub", "127.0.0.1:0"}, httpPort);
  const int hubPort = ListeningPort(daemon, "videohub");
  std::printf("m2100d --poll 0 on a simulator at 38400 baud (%s); %d sets, %d salvos\n\n", device.c_str(), sets,
              salvos);
  Routing routing{};
  HubClient(hubPort, "127.0.0.1", &routing);
  PrintRoutes(TimeRoutes(httpPort, hubPort, frameLog, sets / 3, routing));
  const SetBySet http = OverHttp(httpPort, frameLog, sets, routing);
  PrintSetBySet(http, OverVideohub(hubPort, frameLog, sets, routing));
  PrintSalvos(TimeSalvos(hubPort, frameLog, salvos));
  Stop(daemon);
  Stop(sim);
  std::remove(frameLog.c_str());
  rmdir(folder);
  return 0;
}
