// m2100ctl: the console's command-line client.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "ports/default_platform.h"
#include "platform/command_line.h"
#include "platform/console_text.h"
#include "platform/program_arguments.h"
#include "cli/check_command.h"
#include "cli/offline_commands.h"
#include "cli/port_run.h"
#include "cli/ports_command.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "console/controls.h"
#include "console/destinations.h"
#include "ports/config_file.h"
#include "ports/port_map.h"
#include "m2100_version.h"

namespace {

// Written by hand, unlike the operation list in the footer: a new subcommand needs a line here as
// well as in AddSubcommands.
constexpr char kAbout[] =
    "m2100ctl: command-line client of the M2100 switcher console.\n"
    "  m2100ctl [OPTIONS] OPERATION...   open the port, press the operations' buttons in turn, close it\n"
    "  m2100ctl frame REQUEST [ARG...]   print a request frame\n"
    "  m2100ctl decode HEX...            decode received bytes\n"
    "  m2100ctl ports [--json]           where Com1 to Com20 lead, and the machine's serial devices\n"
    "  m2100ctl ports --map COM<n> DEVICE   make Com<n> lead to DEVICE (written to the ports file)\n"
    "  m2100ctl --port PORT check [--repeat N] [--write] [--json FILE] [--junit FILE]\n"
    "                                    check a switcher: every query, timed; with --write every set, read back";

// The options of a port run: the port, the window's edits and lists, trace
// and log.
void AddPortRunOptions(CLI::App& app, PortRunOptions& run) {
  // default_str only changes what the help shows. The port used when the option is missing comes
  // from PortRunOptions itself, so the two must be changed together.
  app.add_option("--port", run.port,
                 "COM<n> (any letter case; \\\\.\\COM<n>, mapped by M2100_COM<n> or the ports file), a device path, "
                 "or a network line: tcp://HOST:PORT or rfc2217://HOST:PORT")
      ->default_str("COM1");
  // One text option per channel edit. The lambda copies i, which dies with each pass, but keeps a
  // reference to run, which must therefore outlive the parsing. An option not given leaves its
  // entry empty, and the view then keeps its own "0".
  for (const auto& destination : kDestinations) {
    const int i = static_cast<int>(destination.edit);
    app.add_option_function<std::string>(
        std::string("--") + destination.name, [&run, i](const std::string& text) { run.edits[i] = text; },
        "Text of the channel edit, read when an operation reads the edits (default \"0\")");
  }
  for (const auto& control : kNoYesListControls) {
    // A list the operator does not set gets no option, though RunPortOperations still prints it in
    // the state line.
    if (!control.operatorSets) continue;
    const int i = static_cast<int>(control.list);
    // The word is stored as typed; for an operation run, CheckPortRun later refuses anything but
    // no, yes or none.
    app.add_option_function<std::string>(
        std::string("--") + control.name, [&run, i](const std::string& word) { run.lists[i] = word; },
        "The list's choice: no, yes or none (default no)");
  }
  app.add_flag("--trace", run.trace, "Print every frame sent and received, with a time stamp, on stderr");
  app.add_flag("--no-log", run.noLog, "Write no log file (by default one is created in the working directory)");
  app.add_option("--log-dir", run.logDir, "Create the log file in DIR, made when missing, not the working directory")
      ->type_name("DIR");
  app.add_flag("--traffic", run.traffic,
               "Print each exchange's record on stderr as it happens: time, operation, request, reply, latency, "
               "wire time, result, message, meaning (tab-separated)");
  app.add_option("--traffic-csv", run.trafficCsv,
                 "Write every exchange's record to FILE as CSV, as the window saves it but without its byte-order "
                 "mark")
      ->type_name("FILE");
  // The plain words, kept in the order typed, which is the order they run in: "set-pgm get-all"
  // gives two entries.
  app.add_option("operations", run.operations, "OPERATION...");
  app.footer("Operations:\n" + OperationList() +
             "\nExamples:\n"
             "  m2100ctl --port COM1 --pgm 5 set-pgm get-all\n"
             "  m2100ctl --port /dev/ttyUSB0 --aux1-lock yes set-aux1-lock get-dest-locks\n"
             "  m2100ctl frame set-crosspoint 1 5   -> 02 87 01 85 06 00 01 05 00 E7\n"
             "  m2100ctl decode 02 85 03 83 51 01 00 A3\n"
             "Exit status: 0 every operation accepted or answered, 1 otherwise, 2 usage error.\n"
             "Output is UTF-8 text; on Windows a console shows it as the console's own characters, and\n"
             "output redirected to a file or a pipe is UTF-8 bytes.");
}

// The subcommands and what they were given.
struct Subcommands {
  // These four point at objects the CLI::App owns, so they are valid only while it lives, and null
  // until AddSubcommands has run.
  CLI::App* frame = nullptr;
  CLI::App* decode = nullptr;
  CLI::App* ports = nullptr;
  CLI::App* check = nullptr;
  std::vector<std::string> frameWords;
  std::vector<std::string> decodeWords;
  PortsOptions portsOptions;
  CheckCommandOptions checkOptions;
};

// Binds the options straight to the fields of sub, so sub must stay where it is until parsing has
// ended and the chosen command has read its words.
void AddSubcommands(CLI::App& app, Subcommands& sub) {
  sub.frame = app.add_subcommand("frame", "Print a request frame in hex, e.g. 'frame set-crosspoint 1 5'");
  sub.frame->add_option("words", sub.frameWords, "REQUEST [ARG...]");
  sub.frame->footer("Requests (numbers decimal or 0x hex, 0 to 255):\n" + FrameRequestList());

  sub.decode = app.add_subcommand("decode", "Decode received bytes, e.g. 'decode 02 85 03 83 51 01 00 A3'");
  sub.decode->add_option("bytes", sub.decodeWords, "HEX bytes, as several words or one word with blanks");

  sub.ports = app.add_subcommand("ports", "Where Com1 to Com20 lead, and the serial devices of this machine");
  sub.ports->add_flag("--json", sub.portsOptions.json, "Print it as JSON, for scripts");
  // Exactly two words are taken, so the map holds nothing or a pair. "--map COM3 /dev/ttyUSB0"
  // puts the Com in map[0] and the device in map[1], where Map reads them.
  sub.ports->add_option("--map", sub.portsOptions.map, "Make Com<n> lead to DEVICE, written to the ports file")
      ->expected(2)
      ->type_name("COM<n> DEVICE");
  sub.check = app.add_subcommand("check", "Check the switcher behind --port: replies, timing, and with --write the sets");
  CheckCommandOptions& c = sub.checkOptions;
  // Unlike default_str, default_val also stores the 20 in c.repeat. The range includes both ends,
  // so 0 passes are refused while parsing.
  sub.check->add_option("--repeat", c.repeat, "Run every check N times")
      ->default_val(20)
      ->check(CLI::Range(1, 100000))
      ->type_name("N");
  sub.check->add_flag("--write", c.write,
                      "Also check every set, TAKE, bypass and lock, each read back; the switcher's crosspoints, "
                      "bypass and locks are put back as they were found at the end, also after Ctrl+C");
  sub.check->add_option("--json", c.json, "Write the results to FILE as JSON")->type_name("FILE");
  sub.check->add_option("--junit", c.junit, "Write the results to FILE as JUnit XML, for CI servers")
      ->type_name("FILE");
  // The limit is what may come on top of the wire time, not a total: with 50, a query needing 10
  // ms on the wire fails when its median is above 60 ms.
  sub.check->add_option("--latency-limit", c.latencyLimitMs,
                        "A check fails when its median latency exceeds its wire time by more than MS")
      ->default_val(50)
      ->check(CLI::Range(0.0, 60000.0))
      ->type_name("MS");
  sub.check->footer(
      "Read-only unless --write. Every query runs N times: the reply must be complete, decode as expected and\n"
      "have nothing behind it; Get All must agree with the single gets of its pass; latency is shown as\n"
      "minimum, median, p95 and maximum, and the median's ratio to the wire time at 38400 8N1.\n"
      "Report files are written whole at the end (a new file beside each, then renamed), or not at all.\n"
      "Exit status: 0 every check passed, 1 one failed (or the port did not open), 2 usage error,\n"
      "3 the switcher could not be put back as it was found (also after a stop),\n"
      "128 + N after stop signal N (the switcher put back first). A first Ctrl+C ends the checks and\n"
      "the switcher is put back; only a second one stops that too.\n"
      "Example: m2100ctl --port COM1 check --write --junit m2100-check.xml");

  // Looked up on each start, whichever command follows, so that the help can name the file this
  // user's mappings go to. An empty path means there is none.
  const std::string portsFile = PortsFilePath();
  sub.ports->footer("The ports file: " + (portsFile.empty() ? std::string("none (no home folder)") : portsFile) +
                    "\nIts lines read COM<n>=DEVICE, e.g. COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0"
                    "\nor COM3=rfc2217://rack-7:4001. M2100_COM<n> in the environment comes before it.");
}

// RunPortsCommand handles a mapping before it looks at the JSON flag, so without this refusal
// --json would be dropped without a word.
int RunPorts(PortsOptions& options) {
  if (options.json && !options.map.empty()) {
    std::cerr << "m2100ctl: --json and --map do not go together\n";
    return EXIT_USAGE;
  }
  // A stand-in for / with a fake /dev and /sys, for tests only.
  if (auto root = EnvironmentText("M2100_DEVICE_ROOT")) options.deviceRoot = *root;
  return RunPortsCommand(options, std::cout, std::cerr);
}

// Problems with the options end in EXIT_USAGE before the stop signals are caught and before the
// check starts.
int RunCheck(const PortRunOptions& run, const CheckCommandOptions& options) {
  ProcessPortMap();
  // Both texts are worked out before the loop begins, but only the first one that is not empty is
  // printed.
  for (const std::string& problem : {CheckCommandProblem(run), ReportPathProblem(run, options)}) {
    if (problem.empty()) continue;
    std::cerr << "m2100ctl: " << problem << "\n";
    return EXIT_USAGE;
  }
  CatchStopSignals();
  // The check gets the stop count as well as the signal, because a first stop ends the checks and
  // only a second one ends putting the switcher back. RunPort passes StopSignal alone.
  const int status = RunCheckCommand(run, options, DefaultSerialPlatform(), std::cout, std::cerr,
                                     StandardErrorIsTerminal(),
                                     StopSignals{StopSignal, StopSignalCount, HoldOffStops});
  // Flushed first, so that the buffered output is out before StopSignalHandled runs.
  std::cout.flush();
  StopSignalHandled();
  return status;
}

int RunPort(const PortRunOptions& run) {
  ProcessPortMap();  // the ports file is read, and its warnings shown, at start
  // This must come before RunPortOperations, which uses the result of FindOperation without a null
  // test: an unknown name has to be turned away here.
  if (const auto problem = CheckPortRun(run)) {
    std::cerr << "m2100ctl: " << *problem << "\n";
    return EXIT_USAGE;
  }
  CatchStopSignals();
  const int status = RunPortOperations(run, DefaultSerialPlatform(), std::cout, std::cerr, StopSignal);
  std::cout.flush();
  StopSignalHandled();
  return status;
}

// A closed or full standard output is said once, at the end; the run
// itself went on (a check still put the switcher back).
int WithOutputChecked(int status) {
  // A write error may show only when the buffer is emptied, so the stream is flushed before its
  // state is read.
  std::cout.flush();
  if (std::cout) return status;
  std::cerr << "m2100ctl: the output could not be written whole (its reader closed it, or the disk is full)\n";
  // Only a success is turned into a failure. A status such as 2, 3 or 130 already says more and is
  // kept.
  return status == EXIT_OK ? EXIT_FAILED : status;
}

// Declared ahead so that main can call it; the unnamed namespace opened again below defines this
// same function.
int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  KeepStandardStreamsOpen();
  IgnoreBrokenPipe();  // a reader that goes away is a write error, not the run's end
  // Whatever status Run returns passes through the output check, including the one from a help
  // text or a usage error.
  return WithOutputChecked(Run(argc, argv));
}

namespace {

int Run(int argc, char** argv) {
  UseConsoleText();  // readable in a Windows console too
  UseUtf8Arguments(argc, argv);  // a path with any letters in it, on Windows too
  CLI::App app{kAbout};
  app.set_help_all_flag("--help-all", "Show the help of every subcommand");
  app.set_version_flag("--version", M2100_VERSION);
  // run and sub receive the parsed values by reference, so both live in this function until the
  // chosen command has returned.
  PortRunOptions run;
  AddPortRunOptions(app, run);
  Subcommands sub;
  AddSubcommands(app, sub);
  // No subcommand at all is allowed, since that is how operations are run. Two are refused, so at
  // most one parsed() test below is true.
  app.require_subcommand(0, 1);

  // A value here means the command line has settled the run already, and it becomes the exit
  // status; without one the run goes on.
  if (const auto status = ParseCommandLine(app, "m2100ctl", argc, argv)) return *status;

  if (sub.frame->parsed()) return RunFrameCommand(sub.frameWords, std::cout, std::cerr);
  if (sub.decode->parsed()) return RunDecodeCommand(sub.decodeWords, std::cout, std::cerr);
  if (sub.ports->parsed()) return RunPorts(sub.portsOptions);
  if (sub.check->parsed()) return RunCheck(run, sub.checkOptions);
  // Reached with no words at all too: CheckPortRun then answers "no OPERATION given" and the
  // status is EXIT_USAGE.
  return RunPort(run);
}

}  // namespace
