// m2100-sim: a switcher on a pseudo-terminal, a TCP port or a real line, for
// trying and testing the console without the hardware.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/console_text.h"
#include "platform/stop_signals.h"
#include "protocol/frame.h"
#include "ports/com_name.h"
#include "sim/panel.h"
#include "sim/serve.h"
#include "m2100_version.h"

namespace {

// What the command line says.
struct SimCommandLine {
  // Empty means the option was not given; CheckCommandLine and main test for that.
  std::string link, device, listenAt, frameLog, panel;
  SimOptions options;
  // Only collected while parsing; CheckCommandLine turns them into `options`.
  std::vector<std::string> faultWords, scriptWords;
  bool trace = false;
  int takeOverAfterMs = 2000;
  int aux1Attach = 0, aux2Attach = 0, bypass = 0;
  // In the order PGM, PST, AUX1, AUX2. StartState reads exactly four.
  std::vector<int> start = {1, 2, 3, 4};
};

// CLI11 binds each option to a field of `c` and writes it during the parse, so `c` must outlive
// the parse. The range checks here are the ones StartState relies on for its casts.
void AddOptions(CLI::App& app, SimCommandLine& c) {
  app.set_version_flag("--version", M2100_VERSION);
  app.add_option("--link", c.link,
                 "Also make a symbolic link at PATH to the device (removed on exit); replaces a link left by a "
                 "simulator that is gone, never a file, a folder, a link elsewhere or a running simulator's link");
  app.add_option("--device", c.device,
                 "Serve an existing device instead of a pseudo-terminal: a path, COM<n>, or tcp:// or rfc2217:// line");
  app.add_option("--listen", c.listenAt,
                 "Serve raw TCP on [HOST:]PORT instead, one client at a time, as a serial device server would "
                 "(HOST 127.0.0.1 unless given; PORT 0 picks a free one); prints tcp://HOST:PORT");
  app.add_option("--take-over-after", c.takeOverAfterMs,
                 "With --listen: a new client takes the line from one quiet (no request, no answer due) for MS "
                 "milliseconds; one that comes sooner is turned away")
      ->default_val(2000)
      ->check(CLI::Range(0, 3600000))
      ->type_name("MS");
  app.add_option("--script", c.scriptWords,
                 "Answer one request with given bytes, repeatable: \"REQUEST HEX=ANSWER HEX\"");
  app.add_option("--baud", c.options.baud,
                 "Line speed to emulate: answers come no sooner than request and answer take on the line "
                 "(0: off)")
      ->default_val(38400)
      ->check(CLI::Range(0u, 4000000u));
  app.add_option("--fault", c.faultWords,
                 "Fault to show, repeatable: silent, nak, stuck (accepts sets, changes nothing), corrupt, short, extra, "
                 "delay=MS, hangup-after=N");
  app.add_flag("--trace", c.trace, "Print every frame received and sent, with a time stamp, on stderr");
  app.add_option("--frame-log", c.frameLog,
                 "Write what --trace prints to FILE instead, with a line for bytes that made no whole frame")
      ->type_name("FILE");
  app.add_option("--panel", c.panel,
                 "Make a named pipe at PATH (removed on exit) that takes the switcher's own panel's changes, a "
                 "line each: PGM|PST|AUX1|AUX2 N, LOCK|UNLOCK DEST, BYPASS ON|OFF, ATTACH AUX1|AUX2 ON|OFF; "
                 "the next answer on the line shows them (POSIX)")
      ->type_name("PATH");
  app.add_option("--aux1-attach", c.aux1Attach, "Aux1 attach mode at start")->check(CLI::Range(0, 1));
  app.add_option("--aux2-attach", c.aux2Attach, "Aux2 attach mode at start")->check(CLI::Range(0, 1));
  app.add_option("--bypass", c.bypass, "Bypass state at start")->check(CLI::Range(0, 1));
  // Any other number of values is a usage error, which keeps StartState's reads of start[0] to
  // start[3] inside the vector.
  app.add_option("--sources", c.start, "Source channels of PGM PST AUX1 AUX2 at start (1 to 18)")
      ->expected(4)
      ->check(CLI::Range(int{CHANNEL_MIN}, int{CHANNEL_MAX}));
  app.footer(
      "Example: m2100-sim --link /tmp/m2100 --trace &  then  M2100_COM1=/tmp/m2100 m2100ctl --port COM1 get-all");
}

// Reads the faults and scripted answers into the options and checks what
// goes together; the usage error, or nothing.
std::optional<std::string> CheckCommandLine(SimCommandLine& c) {
  // Each word is added to the same Faults, so several --fault options combine; the first bad word
  // ends the check with its error.
  for (const auto& word : c.faultWords) {
    if (auto error = AddFault(c.options.faults, word)) return error;
  }
  for (const auto& word : c.scriptWords) {
    if (auto error = AddScriptedAnswer(c.options, word)) return error;
  }
  // The link points to the pseudo-terminal's device, and with --device or --listen no
  // pseudo-terminal is made.
  if (!c.link.empty() && (!c.device.empty() || !c.listenAt.empty())) {
    return std::string("--link goes with a pseudo-terminal, not with --device or --listen");
  }
  if (!c.device.empty() && !c.listenAt.empty()) return std::string("--device and --listen do not go together");
  return std::nullopt;
}

// Sources are stored as typed, from 1, with no shift to 0. The narrowing casts lose nothing, since
// the parse has held sources to 1 to 18 and the other values to 0 or 1.
SwitcherState StartState(const SimCommandLine& c) {
  SwitcherState state;
  for (int i = 0; i < 4; ++i) state.source[i] = static_cast<std::uint8_t>(c.start[i]);
  state.auxAttach[0] = static_cast<std::uint8_t>(c.aux1Attach);
  state.auxAttach[1] = static_cast<std::uint8_t>(c.aux2Attach);
  state.bypass = static_cast<std::uint8_t>(c.bypass);
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before any file or pipe is opened: POSIX gives a new file the lowest free descriptor, so
  // a frame log opened while stderr is closed could take its number and receive the error
  // messages.
  KeepStandardStreamsOpen();
  IgnoreBrokenPipe();  // a client or reader that goes away is a write error, not the simulator's end
  UseConsoleText();  // readable in a Windows console too
  CLI::App app{
      "m2100-sim: an M2100 switcher simulator for the console.\n"
      "Creates a pseudo-terminal, prints the device the console should open as its\n"
      "first line, and serves until SIGINT, SIGTERM or SIGHUP."};
  SimCommandLine c;
  AddOptions(app, c);
  // The test is whether there is a status, not its value, so a status of 0 ends the program too.
  // CLI11 breaks off the parse for --help and --version as it does for errors.
  if (const auto status = ParseCommandLine(app, "m2100-sim", argc, argv)) return *status;
  // Checked before the frame log is opened, so options that do not go together leave an earlier
  // log as it was. These errors end with EXIT_USAGE; a log or pipe that cannot be opened ends with
  // EXIT_FAILED.
  if (const auto error = CheckCommandLine(c)) {
    std::cerr << "m2100-sim: " << *error << "\n";
    return EXIT_USAGE;
  }
  std::ofstream frameLog;
  if (!c.frameLog.empty()) {
    // Truncates: each start with the same FILE replaces the log of the run before.
    frameLog.open(c.frameLog, std::ios::out | std::ios::trunc);
    if (!frameLog) {
      std::cerr << "m2100-sim: cannot write the frame log " << c.frameLog << "\n";
      return EXIT_FAILED;
    }
  }
  // One Switcher is given to both the panel and Serve, which is how a change made at the panel
  // shows in the answers on the line. It is declared before the panel so that it is destroyed
  // after it.
  Switcher switcher(StartState(c));
  Panel panel;  // removes its pipe on every way out from here
  if (!c.panel.empty()) {
    // An empty text from Open means success.
    if (const std::string error = panel.Open(c.panel, switcher, std::cerr); !error.empty()) {
      std::cerr << "m2100-sim: " << error << "\n";
      return EXIT_FAILED;
    }
  }
  CatchStopSignals();
  // As for the client, COM<n> in any letter case means \\.\COM<n>.
  ServeSettings settings{c.link, ExpandComName(c.device), c.listenAt, c.trace, c.takeOverAfterMs};
  // The settings hold only a pointer, so the stream must outlive Serve; as a local of main it
  // does. Without --frame-log the pointer is left at its default.
  if (frameLog.is_open()) settings.frameLog = &frameLog;
  const int status = Serve(settings, switcher, c.options);
  StopSignalHandled();
  return status;
}
