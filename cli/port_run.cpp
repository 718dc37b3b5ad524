#include "cli/port_run.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "cli/cli_view.h"
#include "cli/offline_commands.h"
#include "console/console.h"
#include "console/controls.h"
#include "ports/device_name.h"
#include "ports/port_failure.h"
#include "serial/stoppable_serial_platform.h"
#include "serial/tracing_serial_platform.h"

namespace {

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

}  // namespace

std::string PortDeviceName(const std::string& port) { return ExpandComName(port); }

std::string OperationList() {
  std::string text;
  for (std::size_t i = 0; i < kOperationCount; ++i) {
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
    if (word && !ListIndex(*word)) {
      return std::string("--") + control.name + " '" + *word + "' is not no, yes or none";
    }
  }
  if (options.port.empty()) return std::string("--port is empty");
  return std::nullopt;
}

namespace {

// The client's side of the traffic record: rows on stderr as they come, and
// the CSV file, written as the window saves it.
class TrafficWriter : public TrafficObserver {
 public:
  explicit TrafficWriter(std::ostream* rows) : rows_(rows) {}
  ~TrafficWriter() override { CloseCsv(); }

  bool OpenCsv(const std::string& path) {
    csv_.open(path, std::ios::binary | std::ios::trunc);
    if (!csv_) {
      error_ = std::strerror(errno);
      return false;
    }
    csv_ << TrafficCsvHeader() << std::flush;
    return true;
  }
  // False when a row could not be written.
  bool CloseCsv() {
    if (!csv_.is_open()) return true;
    csv_.flush();
    const bool ok = static_cast<bool>(csv_);
    if (!ok && error_.empty()) error_ = std::strerror(errno);
    csv_.close();
    return ok;
  }
  const std::string& CsvError() const { return error_; }

  void OnTrafficRecord(const TrafficRecord& record) override {
    if (rows_ != nullptr) *rows_ << "traffic: " << TrafficTextRow(record) << '\n' << std::flush;
    if (csv_.is_open()) csv_ << TrafficCsvRow(record) << std::flush;
  }

 private:
  std::ostream* rows_;
  std::ofstream csv_;
  std::string error_;
};

}  // namespace

int RunPortOperations(const PortRunOptions& options, SerialPlatform& platform, std::ostream& out,
                      std::ostream& err, const std::function<int()>& stopSignal) {
  CliView view(out);
  for (int i = 0; i < CHANNEL_EDIT_COUNT; ++i) {
    if (options.edits[i]) view.edits[i] = *options.edits[i];
  }
  for (int i = 0; i < NO_YES_LIST_COUNT; ++i) {
    if (options.lists[i]) view.lists[i] = *ListIndex(*options.lists[i]);
  }
  TracingSerialPlatform tracing(platform, err);
  StoppableSerialPlatform stoppable(options.trace ? static_cast<SerialPlatform&>(tracing) : platform,
                                    [&stopSignal] { return stopSignal() != 0; });
  Console console(view, stoppable);
  if (options.noLog) console.DisableLogFile();
  console.SetLogFolder(options.logDir);
  TrafficWriter traffic(options.traffic ? &err : nullptr);
  if (!options.trafficCsv.empty() && !traffic.OpenCsv(options.trafficCsv)) {
    err << "m2100ctl: cannot write " << options.trafficCsv << ": " << traffic.CsvError() << "\n";
    return EXIT_FAILED;
  }
  console.Traffic().AddObserver(&traffic);

  bool allSucceeded = true;
  const std::string device = PortDeviceName(options.port);
  if (console.OpenCom(device) != Outcome::PortOpened) {
    allSucceeded = false;
    const std::string resolved = ResolveDeviceName(device);
    std::string name = options.port;
    if (resolved != options.port) name += " (" + resolved + ")";
    // The open itself may have worked, and only the line settings failed.
    if (console.PortIsOpen()) {
      err << "m2100ctl: " << name << " opened, but its line settings (38400 baud, 8 data bits, no parity, "
          << "1 stop bit) could not be set: ";
    } else {
      err << "m2100ctl: cannot open " << name << ": ";
    }
    err << DescribePortFailure(console.Platform(), resolved, console.PortError()) << "\n";
  } else {
    for (const auto& name : options.operations) {
      if (stopSignal() != 0) break;
      allSucceeded = Succeeded(console.Run(*FindOperation(name))) && allSucceeded;
    }
    console.OnCloseCom();
  }

  out << "state:";
  for (const auto& control : kChannelEditControls) out << ' ' << control.name << '=' << int{console.Channel(control.edit)};
  for (const auto& control : kNoYesListControls) {
    out << ' ' << control.name << '=' << ListWord(view.lists[static_cast<int>(control.list)]);
  }
  out << '\n' << std::flush;
  console.Traffic().RemoveObserver(&traffic);
  if (!traffic.CloseCsv()) {
    err << "m2100ctl: cannot write " << options.trafficCsv << ": " << traffic.CsvError() << "\n";
    allSucceeded = false;
  }
  if (const int signal = stopSignal(); signal != 0) return 128 + signal;
  return allSucceeded && !view.refusedEntry ? EXIT_OK : EXIT_FAILED;
}
