#include "cli/port_run.h"

#include "cli/cli_view.h"
#include "cli/offline_commands.h"
#include "console/console.h"
#include "serial/device_name.h"
#include "serial/tracing_serial_platform.h"

namespace {

const char* const kListOptions[] = {"--bypass", "--pgm-lock", "--pst-lock", "--aux1-lock", "--aux2-lock"};
constexpr NoYesList kListTargets[] = {NoYesList::Bypass, NoYesList::PgmLock, NoYesList::PstLock,
                                      NoYesList::Aux1Lock, NoYesList::Aux2Lock};

std::optional<int> ListIndex(const std::string& word) {
  if (word == "no") return 0;
  if (word == "yes") return 1;
  if (word == "none") return NO_SELECTION;
  return std::nullopt;
}

const char* ListWord(int index) {
  switch (index) {
    case 0: return "No";
    case 1: return "Yes";
    default: return "none";
  }
}

bool Succeeded(Outcome outcome) { return outcome == Outcome::Accepted || outcome == Outcome::Report; }

}  // namespace

std::string PortDeviceName(const std::string& port) {
  const int n = ComNumber(port);
  if (n >= 0 && port.find('\\') == std::string::npos) return "\\\\.\\COM" + std::to_string(n);
  return port;
}

std::string OperationList() {
  std::string text;
  for (std::size_t i = 0; i < kOperationCount; ++i) text += std::string(i ? ", " : "  ") + kOperations[i].name;
  return text + "\n";
}

std::optional<std::string> CheckPortRun(const PortRunOptions& options) {
  if (options.operations.empty()) return std::string("no OPERATION given (see --help)");
  for (const auto& name : options.operations) {
    if (FindOperation(name) == nullptr) return "unknown operation '" + name + "'";
  }
  for (int i = 0; i < 5; ++i) {
    if (options.lists[i] && !ListIndex(*options.lists[i])) {
      return std::string(kListOptions[i]) + " '" + *options.lists[i] + "' is not no, yes or none";
    }
  }
  if (options.port.empty()) return std::string("--port is empty");
  return std::nullopt;
}

int RunPortOperations(const PortRunOptions& options, SerialPlatform& platform, std::ostream& out,
                      std::ostream& err) {
  CliView view(out);
  for (int i = 0; i < 4; ++i) {
    if (options.edits[i]) view.edits[i] = *options.edits[i];
  }
  for (int i = 0; i < 5; ++i) {
    if (options.lists[i]) view.lists[static_cast<int>(kListTargets[i])] = *ListIndex(*options.lists[i]);
  }
  TracingSerialPlatform tracing(platform, err);
  Console console(view, options.trace ? static_cast<SerialPlatform&>(tracing) : platform);
  if (options.noLog) console.DisableLogFile();

  bool allSucceeded = true;
  console.OpenCom(PortDeviceName(options.port));
  if (console.LastOutcome() == Outcome::PortFailed) {
    allSucceeded = false;
  } else {
    for (const auto& name : options.operations) {
      (console.*(FindOperation(name)->handler))();
      allSucceeded = allSucceeded && Succeeded(console.LastOutcome());
    }
    console.OnCloseCom();
  }

  out << "state: pgm=" << int{console.m_byPgm} << " pst=" << int{console.m_byPst} << " aux1=" << int{console.m_byAux1}
      << " aux2=" << int{console.m_byAux2};
  const char* const names[] = {"bypass", "pgm-lock", "pst-lock", "aux1-lock", "aux2-lock", "aux1-att", "aux2-att"};
  for (int i = 0; i < 7; ++i) out << ' ' << names[i] << '=' << ListWord(view.lists[i]);
  out << '\n' << std::flush;
  return allSucceeded && !view.refusedEntry ? EXIT_OK : EXIT_FAILED;
}
