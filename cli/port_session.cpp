/*
 * Builds the console over its platform layers, opens its port and records its traffic. A call goes
 * from the console through the stop layer, then with --trace through the tracing layer, to the
 * platform. The order of calls is Start, Open, Close, Finish, so a CSV file that cannot be created
 * ends the run before the port is touched.
 */
#include "cli/port_session.h"

#include <cerrno>
#include <cstring>

#include "platform/open_file.h"
#include "ports/device_name.h"
#include "ports/port_failure.h"

bool TrafficWriter::OpenCsv(const std::string& path) {
  OpenFile(csv_, path, std::ios::binary | std::ios::trunc);
  if (!csv_) {
    error_ = std::strerror(errno);
    return false;
  }
  csv_ << TrafficCsvHeader() << std::flush;
  return true;
}

bool TrafficWriter::CloseCsv() {
  // A file that was never opened counts as success, so Finish also works for runs without
  // --traffic-csv.
  if (!csv_.is_open()) return true;
  csv_.flush();
  const bool ok = static_cast<bool>(csv_);
  if (!ok && error_.empty()) error_ = std::strerror(errno);
  csv_.close();
  return ok;
}

void TrafficWriter::OnTrafficRecord(const TrafficRecord& record) {
  if (rows_ != nullptr) *rows_ << "traffic: " << TrafficTextRow(record) << '\n' << std::flush;
  if (csv_.is_open()) csv_ << TrafficCsvRow(record) << std::flush;
}

// Members are built in the order of their declaration, which puts view_ and the platform layers
// before the console that refers to them. options is kept by reference and read again by Start,
// Open and Finish, so it must outlive the session.
PortSession::PortSession(const PortRunOptions& options, SerialPlatform& platform, std::ostream& messages,
                         std::ostream& err, std::function<bool()> stopped)
    : options_(options),
      err_(err),
      view_(messages),
      tracing_(platform, err),
      stoppable_(options.trace ? static_cast<SerialPlatform&>(tracing_) : platform, std::move(stopped)),
      console_(view_, stoppable_),
      traffic_(options.traffic ? &err : nullptr),
      portName_(options.port) {
  for (int i = 0; i < CHANNEL_EDIT_COUNT; ++i) {
    if (options.edits[i]) view_.edits[i] = *options.edits[i];
  }
  for (int i = 0; i < NO_YES_LIST_COUNT; ++i) {
    if (options.lists[i]) view_.lists[i] = ListWordIndex(*options.lists[i]).value_or(0);
  }
  if (options.noLog) console_.DisableLogFile();
  console_.SetLogFolder(options.logDir);
  console_.Traffic().AddObserver(&traffic_);
}

// traffic_ is declared after console_ and so is destroyed before it; removing the observer here
// keeps the console from holding a pointer to a dead object.
PortSession::~PortSession() { console_.Traffic().RemoveObserver(&traffic_); }

bool PortSession::Start() {
  if (options_.trafficCsv.empty() || traffic_.OpenCsv(options_.trafficCsv)) return true;
  err_ << "m2100ctl: cannot write " << options_.trafficCsv << ": " << traffic_.CsvError() << "\n";
  return false;
}

// The console is given the unresolved device name. The resolved one serves the messages, and is
// added to portName_ only when it differs from what the user typed.
bool PortSession::Open() {
  const std::string device = PortDeviceName(options_.port);
  const std::string resolved = ResolveDeviceName(device);
  if (resolved != options_.port) portName_ = options_.port + " (" + resolved + ")";
  if (console_.OpenCom(device) == Outcome::PortOpened) return true;
  // The open itself may have worked, and only the line settings failed.
  if (console_.PortIsOpen()) {
    openFailure_ = portName_ + " opened, but its line settings (38400 baud, 8 data bits, no parity, " +
                   "1 stop bit) could not be set: ";
  } else {
    openFailure_ = "cannot open " + portName_ + ": ";
  }
  openFailure_ += DescribePortFailure(console_.Platform(), resolved, console_.PortError());
  err_ << "m2100ctl: " << openFailure_ << "\n";
  return false;
}

bool PortSession::Finish() {
  if (traffic_.CloseCsv()) return true;
  err_ << "m2100ctl: cannot write " << options_.trafficCsv << ": " << traffic_.CsvError() << "\n";
  return false;
}
