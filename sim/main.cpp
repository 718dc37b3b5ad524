// m2100-sim: a switcher on a pseudo-terminal (or a real line), for trying and
// testing the console without the hardware.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>

#include "protocol/frame.h"
#include "serial/network_address.h"
#include "serial/network_serial_platform.h"
#include "sim/pty_pair.h"
#include "sim/sim_server.h"
#include "sim/tcp_listener.h"

namespace {

volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

void CatchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a signal ends the poll at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;

// One client at a time, until a stop signal; clients waiting meanwhile are
// turned away. The switcher's state carries over from client to client.
int ServeTcp(const std::string& where, Switcher& switcher, const SimOptions& options, bool trace) {
  TcpListener listener;
  if (const std::string error = listener.Listen(where); !error.empty()) {
    std::cerr << "m2100-sim: " << error << "\n";
    return kExitFailed;
  }
  std::cout << listener.Name() << std::endl;
  while (gStop == 0) {
    const int client = listener.Accept();
    if (client < 0) continue;
    SimServer server(client, switcher, options, trace ? &std::cerr : nullptr);
    server.SetIdleTask([&listener] { listener.TurnAwayWaiting(); });
    server.Run(&gStop);
    close(client);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "m2100-sim: an M2100 switcher simulator for the console.\n"
      "Creates a pseudo-terminal, prints the device the console should open as its\n"
      "first line, and serves until SIGINT, SIGTERM or SIGHUP."};
  std::string link, device;
  SimOptions options;
  std::vector<std::string> faultWords;
  bool trace = false;
  int aux1Attach = 0, aux2Attach = 0, bypass = 0;
  std::vector<int> start = {1, 2, 3, 4};

  app.add_option("--link", link, "Also make a symbolic link at PATH to the device (removed on exit)");
  app.add_option("--device", device, "Serve an existing serial device instead of a pseudo-terminal");
  std::string listenAt;
  app.add_option("--listen", listenAt,
                 "Serve raw TCP on [HOST:]PORT instead, one client at a time, as a serial device server would "
                 "(HOST 127.0.0.1 unless given; PORT 0 picks a free one); prints tcp://HOST:PORT");
  std::vector<std::string> scriptWords;
  app.add_option("--script", scriptWords,
                 "Answer one request with given bytes, repeatable: \"REQUEST HEX=ANSWER HEX\"");
  app.add_option("--baud", options.baud,
                 "Line speed to emulate: answers come no sooner than request and answer take on the line "
                 "(0: off)")
      ->default_val(38400)
      ->check(CLI::Range(0u, 4000000u));
  app.add_option("--fault", faultWords,
                 "Fault to show, repeatable: silent, nak, corrupt, short, extra, delay=MS, hangup-after=N");
  app.add_flag("--trace", trace, "Print every frame received and sent, with a time stamp, on stderr");
  app.add_option("--aux1-attach", aux1Attach, "Aux1 attach mode at start")->check(CLI::Range(0, 1));
  app.add_option("--aux2-attach", aux2Attach, "Aux2 attach mode at start")->check(CLI::Range(0, 1));
  app.add_option("--bypass", bypass, "Bypass state at start")->check(CLI::Range(0, 1));
  app.add_option("--sources", start, "Source channels of PGM PST AUX1 AUX2 at start (1 to 18)")
      ->expected(4)
      ->check(CLI::Range(int{CHANNEL_MIN}, int{CHANNEL_MAX}));
  app.footer(
      "Example: m2100-sim --link /tmp/m2100 --trace &  then  M2100_COM1=/tmp/m2100 m2100ctl --port COM1 get-all");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "m2100-sim: " << e.what() << "\n";
    return kExitUsage;
  }
  for (const auto& word : faultWords) {
    if (auto error = AddFault(options.faults, word)) {
      std::cerr << "m2100-sim: " << *error << "\n";
      return kExitUsage;
    }
  }
  for (const auto& word : scriptWords) {
    if (auto error = AddScriptedAnswer(options, word)) {
      std::cerr << "m2100-sim: " << *error << "\n";
      return kExitUsage;
    }
  }
  if (!link.empty() && (!device.empty() || !listenAt.empty())) {
    std::cerr << "m2100-sim: --link goes with a pseudo-terminal, not with --device or --listen\n";
    return kExitUsage;
  }
  if (!device.empty() && !listenAt.empty()) {
    std::cerr << "m2100-sim: --device and --listen do not go together\n";
    return kExitUsage;
  }

  SwitcherState state;
  for (int i = 0; i < 4; ++i) state.source[i] = static_cast<std::uint8_t>(start[i]);
  state.auxAttach[0] = static_cast<std::uint8_t>(aux1Attach);
  state.auxAttach[1] = static_cast<std::uint8_t>(aux2Attach);
  state.bypass = static_cast<std::uint8_t>(bypass);
  Switcher switcher(state);

  CatchStopSignals();
  if (!listenAt.empty()) return ServeTcp(listenAt, switcher, options, trace);
  PtyPair pty;
  NetworkSerialPlatform network;
  int lineFd = -1;
  if (device.empty()) {
    if (const std::string error = pty.Open(); !error.empty()) {
      std::cerr << "m2100-sim: " << error << "\n";
      return kExitFailed;
    }
    lineFd = pty.Master();
    if (!link.empty() && symlink(pty.DevicePath().c_str(), link.c_str()) != 0) {
      std::cerr << "m2100-sim: cannot link " << link << ": " << std::strerror(errno) << "\n";
      return kExitFailed;
    }
    std::cout << pty.DevicePath() << std::endl;
  } else if (IsNetworkName(device)) {
    // A line behind a device server, reached as the console reaches one.
    const auto address = ParseNetworkName(device);
    if (!address || address->protocol != NetworkProtocol::RawTcp) {
      std::cerr << "m2100-sim: --device serves local devices and raw tcp://HOST:PORT lines\n";
      return kExitUsage;
    }
    lineFd = static_cast<int>(network.OpenExclusive(device));
    if (lineFd < 0) {
      std::cerr << "m2100-sim: " << device << ": " << network.ErrorText(network.LastError()) << "\n";
      return kExitFailed;
    }
    std::cout << device << std::endl;
  } else {
    std::string error;
    lineFd = OpenServedDevice(device, error);
    if (lineFd < 0) {
      std::cerr << "m2100-sim: " << error << "\n";
      return kExitFailed;
    }
    std::cout << device << std::endl;
  }

  SimServer server(lineFd, switcher, options, trace ? &std::cerr : nullptr);
  if (device.empty()) server.SetIdleTask([&pty] { pty.ReleaseIfClientGone(); });
  const SimServer::End end = server.Run(&gStop);
  if (end == SimServer::End::HungUp) {
    std::cerr << "m2100-sim: hung up the line after " << server.Requests() << " requests\n";
  } else if (end == SimServer::End::LineLost) {
    std::cerr << "m2100-sim: the line failed: " << std::strerror(errno) << "\n";
  }
  if (device.empty() && end == SimServer::End::HungUp) {
    pty.HangUpWhenDrained(2000);
  } else if (device.empty()) {
    pty.CloseMaster();
  } else if (IsNetworkName(device)) {
    network.Close(lineFd);
  } else {
    close(lineFd);
  }
  if (!link.empty()) unlink(link.c_str());
  return end == SimServer::End::LineLost ? kExitFailed : 0;
}
