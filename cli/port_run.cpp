/*
 * Turns operation words into button presses on the console. CheckPortRun has to accept the options
 * first, since RunPortOperations looks each name up again and relies on finding it. The run then
 * goes through one PortSession: start, open, operations in order, close, state line, finish. A
 * port that does not open skips only the operations and the close.
 */
#include "cli/port_run.h"

#include "cli/offline_commands.h"
#include "cli/port_session.h"
#include "console/controls.h"
#include "console/destinations.h"

namespace {

const char* ListWord(int index) {
  switch (index) {
    case 0: return "No";
    case 1: return "Yes";
    default: return "none";
  }
}

}  // namespace


std::optional<int> ListWordIndex(const std::string& word) {
  if (word == "no") return 0;
  if (word == "yes") return 1;
  if (word == "none") return NO_SELECTION;
  return std::nullopt;
}

std::string OperationList() {
  std::string text;
  for (std::size_t i = 0; i < kOperationCount; ++i) {
    // Table entries without a name cannot be called from the command line, so the help leaves them
    // out.
    if (kOperations[i].name == nullptr) continue;
    text += std::string(text.empty() ? "  " : ", ") + kOperations[i].name;
  }
  return text + "\n";
}

std::optional<std::string> CheckPortRun(const PortRunOptions& options) {
  if (options.operations.empty()) return std::string("no OPERATION given (see --help)");
  for (const auto& name : options.operations) {
    if (FindOperation(name) == nullptr) return "unknown operation '" + name + "'";
  }
  for (const auto& control : kNoYesListControls) {
    const auto& word = options.lists[static_cast<int>(control.list)];
    if (word && !ListWordIndex(*word)) {
      return std::string("--") + control.name + " '" + *word + "' is not no, yes or none";
    }
  }
  if (options.port.empty()) return std::string("--port is empty");
  if (auto problem = PortNameProblem(options.port)) return "--port " + options.port + ": " + *problem;
  return std::nullopt;
}

int RunPortOperations(const PortRunOptions& options, SerialPlatform& platform, std::ostream& out,
                      std::ostream& err, const std::function<int()>& stopSignal) {
  PortSession session(options, platform, out, err, [&stopSignal] { return stopSignal() != 0; });
  // An unwritable traffic CSV ends the run here, before the port is touched and without a state
  // line.
  if (!session.Start()) return EXIT_FAILED;
  Console& console = session.GetConsole();

  bool allSucceeded = true;
  if (!session.Open()) {
    allSucceeded = false;
  } else {
    for (const auto& name : options.operations) {
      if (stopSignal() != 0) break;
      // Run stands left of &&, so a failure is remembered but the later operations still run.
      allSucceeded = Succeeded(console.Run(*FindOperation(name))) && allSucceeded;
    }
    session.Close();
  }

  out << "state:";
  for (const auto& destination : kDestinations) {
    out << ' ' << destination.name << '=' << int{console.Channel(destination.edit)};
  }
  for (const auto& control : kNoYesListControls) {
    out << ' ' << control.name << '=' << ListWord(session.View().lists[static_cast<int>(control.list)]);
  }
  out << '\n' << std::flush;
  if (!session.Finish()) allSucceeded = false;
  // A stop outranks the operations' result: signal 2 gives 130, even when all had succeeded.
  if (const int signal = stopSignal(); signal != 0) return 128 + signal;
  return allSucceeded && !session.View().refusedEntry ? EXIT_OK : EXIT_FAILED;
}
