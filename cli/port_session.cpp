/*
 * Sets up the console for one command-line run and records its traffic. The console talks to a
 * stop layer, which wraps the tracing layer or the bare platform. TrafficWriter prints each row at
 * once but holds the newest CSV row back. Callers go through Start, Open, Close and Finish in that
 * order.
 */
#include "cli/port_session.h"

#include "protocol/hex_text.h"

bool TrafficWriter::OpenCsv(const std::string& path) {
  return csv_.Open(path) && csv_.Write(TrafficCsvHeader());
}

void TrafficWriter::WritePending() {
  if (pending_ && csv_.IsOpen() && !csv_.Write(TrafficCsvRow(*pending_))) csvFailed_ = true;
  pending_.reset();
}

bool TrafficWriter::CloseCsv() {
  if (!csv_.IsOpen()) return !csvFailed_;
  WritePending();
  return csv_.Commit();
}

void TrafficWriter::OnTrafficRecord(const TrafficRecord& record) {
  if (rows_ != nullptr) *rows_ << "traffic: " << TrafficTextRow(record) << '\n' << std::flush;
  // The previous record is written now, as nothing late can be added to it any more.
  WritePending();
  if (csv_.IsOpen()) pending_ = record;
}

void TrafficWriter::OnTrafficLate(const TrafficRecord& record, const TrafficBytes& bytes) {
  if (rows_ != nullptr) {
    *rows_ << "traffic: late after " << record.time << " " << record.operation << ": " << HexString(bytes) << '\n'
           << std::flush;
  }
  // Changes the held row only; the printed one is already out, hence the separate "late after"
  // line above.
  if (pending_) pending_->late = record.late;
}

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
    // An unknown word would become 0, "No"; CheckPortRun refuses such words beforehand.
    if (options.lists[i]) view_.lists[i] = ListWordIndex(*options.lists[i]).value_or(0);
  }
  if (options.noLog) console_.DisableLogFile();
  console_.SetLogFolder(options.logDir);
  console_.Traffic().AddObserver(&traffic_);
}

// traffic_ is declared after console_ and so destroyed first; the console must not keep a pointer
// to it.
PortSession::~PortSession() { console_.Traffic().RemoveObserver(&traffic_); }

bool PortSession::Start() {
  if (options_.trafficCsv.empty() || traffic_.OpenCsv(options_.trafficCsv)) return true;
  err_ << "m2100ctl: cannot write " << options_.trafficCsv << ": " << traffic_.CsvError() << "\n";
  return false;
}

bool PortSession::Open() {
  const Outcome opened = console_.OpenPort(options_.port);
  // Read after OpenPort, which settles the device.
  if (console_.Device() != options_.port) portName_ = options_.port + " (" + console_.Device() + ")";
  if (opened == Outcome::PortOpened) return true;
  openFailure_ = console_.OpenFailure(portName_);
  err_ << "m2100ctl: " << openFailure_ << "\n";
  return false;
}

bool PortSession::Finish() {
  if (traffic_.CloseCsv()) return true;
  err_ << "m2100ctl: cannot write " << options_.trafficCsv << ": " << traffic_.CsvError() << "\n";
  return false;
}
