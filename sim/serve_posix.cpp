#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/clock.h"
#include "platform/stop_signals.h"
#include "sim/fd_line.h"
#include "sim/pty_link.h"
#include "sim/pty_pair.h"
#include "sim/serve.h"
#include "sim/tcp_listener.h"

namespace {

bool Stopped() { return StopSignal() != 0; }

// One client at a time, until a stop signal. A client that comes while the
// current one is exchanging is turned away; one that comes while it has been
// quiet for settings.takeOverAfterMs takes the line from it. The switcher's
// state carries over from client to client.
int ServeTcp(const ServeSettings& settings, Switcher& switcher, const SimOptions& options) {
  TcpListener listener;
  if (const std::string error = listener.Listen(settings.listenAt); !error.empty()) {
    std::cerr << "m2100-sim: " << error << "\n";
    return EXIT_FAILED;
  }
  std::cout << listener.Name() << std::endl;
  while (!Stopped()) {
    const int client = listener.Accept();
    if (client < 0) {
      if (Stopped()) break;
      std::cerr << "m2100-sim: cannot take a client: " << std::strerror(errno) << "\n";
      return EXIT_FAILED;
    }
    FdLine line(client);
    SimServer server(line, switcher, options, TraceStream(settings));
    bool takenOver = false;
    const std::int64_t takeOverUs = static_cast<std::int64_t>(settings.takeOverAfterMs) * 1000;
    server.SetIdleTask([&] {
      if (!listener.HasWaiting()) return;
      if (server.QuietUs(MonotonicUs()) >= takeOverUs) {
        takenOver = true;  // the run ends, and the next Accept takes the newcomer
      } else {
        listener.TurnAwayWaiting();
      }
    });
    server.Run([&takenOver] { return takenOver || Stopped(); });
    if (takenOver && settings.trace) std::cerr << "m2100-sim: a new client takes the line from a quiet one\n";
    close(client);
  }
  return 0;
}

// A pseudo-terminal kept up between clients, freed when a client goes.
int ServePty(const ServeSettings& settings, Switcher& switcher, const SimOptions& options) {
  PtyPair pty;
  if (const std::string error = pty.Open(); !error.empty()) {
    std::cerr << "m2100-sim: " << error << "\n";
    return EXIT_FAILED;
  }
  // Removed on every way out from here, a stop signal's too.
  PtyLink link;
  if (!settings.link.empty()) {
    if (const std::string error = link.Make(settings.link, pty.DevicePath()); !error.empty()) {
      std::cerr << "m2100-sim: " << error << "\n";
      return EXIT_FAILED;
    }
  }
  std::cout << pty.DevicePath() << std::endl;
  FdLine line(pty.Master());
  SimServer server(line, switcher, options, TraceStream(settings));
  server.SetIdleTask([&pty] { pty.ReleaseIfClientGone(); });
  const SimServer::End end = server.Run(Stopped);
  if (end == SimServer::End::HungUp) {
    std::cerr << "m2100-sim: hung up the line after " << server.Requests() << " requests\n";
    pty.HangUpWhenDrained(2000);
  } else {
    if (end == SimServer::End::LineLost) {
      std::cerr << "m2100-sim: the line failed: "
                << (line.LostError() != 0 ? std::strerror(line.LostError()) : "it hung up") << "\n";
    }
    pty.CloseMaster();
  }
  link.Remove();
  return end == SimServer::End::LineLost ? EXIT_FAILED : 0;
}

}  // namespace

int Serve(const ServeSettings& settings, Switcher& switcher, const SimOptions& options) {
  signal(SIGPIPE, SIG_IGN);
  // Wake-ups to the microsecond: the system's default slack (50 us) would
  // delay every answer by as much.
  prctl(PR_SET_TIMERSLACK, 1UL);
  if (!settings.listenAt.empty()) return ServeTcp(settings, switcher, options);
  if (!settings.device.empty()) return ServeDevice(settings, switcher, options);
  return ServePty(settings, switcher, options);
}
