// Exchange time through a serial device server: ser2net on loopback serving
// the simulator's pseudo-terminal at 38400 baud, over raw TCP and over
// Telnet with RFC 2217. Set PGM (10 + 1 bytes on the line) and Get All
// (8 + 25 bytes); median, 95th percentile and their ratio to the wire time
// (bytes x 10 / 38400 s).
//   build/bench/network_exchange_bench [EXCHANGES]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ports/default_platform.h"
#include "bench/exchange_timing.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/sim_process.h"

namespace {

// Milliseconds per exchange; empty when the line could not be opened or an
// exchange failed.
std::vector<double> Run(const std::string& name, const Request& request, int n) {
  TAVO_WindowsComm port{DefaultSerialPlatform()};
  if (!port.Open(name) || !ApplyLineSettings(port)) {
    std::fprintf(stderr, "network_exchange_bench: cannot open %s\n", name.c_str());
    return {};
  }
  return TimeExchanges(port, request, n);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  struct Case {
    const char* name;
    Request request;
  };
  const Case cases[] = {{"Set PGM", REQ_SET_CROSSPOINT(1, 5)}, {"Get All", REQ_GET_CROSSPOINT(DEST_ALL)}};
  std::printf("%d exchanges each, ser2net on loopback, simulator at 38400 baud\n\n", n);
  std::printf("| exchange | line | bytes on the line | wire time | median | p95 | median / wire | p95 / wire |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  // A simulator and a server for each line type: ser2net serving one device
  // on two ports can lose the first bytes of a client that comes right after
  // a client of the other port.
  for (const bool rfc2217 : {false, true}) {
    std::fflush(stdout);  // the children must not inherit unwritten lines
    SimProcess sim;
    Ser2Net server;
    if (!sim.Start({"--baud", "38400"}) || !server.Start(sim.Device())) {
      std::fprintf(stderr, "network_exchange_bench: the simulator or ser2net did not start\n");
      return 1;
    }
    const char* label = rfc2217 ? "RFC 2217" : "raw TCP";
    const std::string name = rfc2217 ? server.Rfc2217Name() : server.RawName();
    for (const Case& c : cases) {
      const std::size_t bytes = c.request.frame.size() + c.request.replyLength;
      const double wireMs = static_cast<double>(bytes) * 10.0 * 1000.0 / 38400.0;
      const auto times = Run(name, c.request, n);
      if (times.empty()) return 1;  // the simulator and ser2net end with their owners
      const double median = Percentile(times, 0.5), p95 = Percentile(times, 0.95);
      std::printf("| %s | %s | %zu | %.2f ms | %.2f ms | %.2f ms | %.3f | %.3f |\n", c.name, label, bytes, wireMs,
                  median, p95, median / wireMs, p95 / wireMs);
    }
  }
  return 0;
}
