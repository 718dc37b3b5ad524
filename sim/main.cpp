// m2100-sim: a switcher on a pseudo-terminal, a TCP port or a real line, for
// trying and testing the console without the hardware.
#include <CLI/CLI.hpp>

#include <iostream>

#include "platform/console_text.h"
#include "platform/stop_signals.h"
#include "protocol/frame.h"
#include "ports/device_name.h"
#include "sim/serve.h"
#include "m2100_version.h"


int main(int argc, char** argv) {
  UseConsoleText();  // readable in a Windows console too
  CLI::App app{
      "m2100-sim: an M2100 switcher simulator for the console.\n"
      "Creates a pseudo-terminal, prints the device the console should open as its\n"
      "first line, and serves until SIGINT, SIGTERM or SIGHUP."};
  app.set_version_flag("--version", M2100_VERSION);
  std::string link, device;
  SimOptions options;
  std::vector<std::string> faultWords;
  bool trace = false;
  int aux1Attach = 0, aux2Attach = 0, bypass = 0;
  std::vector<int> start = {1, 2, 3, 4};

  app.add_option("--link", link, "Also make a symbolic link at PATH to the device (removed on exit)");
  app.add_option("--device", device, "Serve an existing device instead of a pseudo-terminal: a path, COM<n>, or tcp:// or rfc2217:// line");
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
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "m2100-sim: " << e.what() << "\n";
    return EXIT_USAGE;
  }
  for (const auto& word : faultWords) {
    if (auto error = AddFault(options.faults, word)) {
      std::cerr << "m2100-sim: " << *error << "\n";
      return EXIT_USAGE;
    }
  }
  for (const auto& word : scriptWords) {
    if (auto error = AddScriptedAnswer(options, word)) {
      std::cerr << "m2100-sim: " << *error << "\n";
      return EXIT_USAGE;
    }
  }
  if (!link.empty() && (!device.empty() || !listenAt.empty())) {
    std::cerr << "m2100-sim: --link goes with a pseudo-terminal, not with --device or --listen\n";
    return EXIT_USAGE;
  }
  if (!device.empty() && !listenAt.empty()) {
    std::cerr << "m2100-sim: --device and --listen do not go together\n";
    return EXIT_USAGE;
  }

  SwitcherState state;
  for (int i = 0; i < 4; ++i) state.source[i] = static_cast<std::uint8_t>(start[i]);
  state.auxAttach[0] = static_cast<std::uint8_t>(aux1Attach);
  state.auxAttach[1] = static_cast<std::uint8_t>(aux2Attach);
  state.bypass = static_cast<std::uint8_t>(bypass);
  Switcher switcher(state);

  CatchStopSignals();
  // As for the client, COM<n> in any letter case means \\.\COM<n>.
  device = ExpandComName(device);
  return Serve(ServeSettings{link, device, listenAt, trace}, switcher, options);
}
