// One opening of the console's port from the command line: the view, the
// trace and stop layers over the platform, the console, its log and traffic
// record, and the reason a port would not open. The operation run and the
// check both work through it.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "cli/cli_view.h"
#include "cli/port_run.h"
#include "console/console.h"
#include "platform/replacement_file.h"
#include "serial/stoppable_serial_platform.h"
#include "serial/tracing_serial_platform.h"

// The client's side of the traffic record: rows on a stream as they come,
// and the CSV file, written as the window saves it. The file takes its
// path's place only when the run ends (an earlier one stays until then);
// a record's row is written once the next one begins, when bytes that came
// late after its reply are known.
class TrafficWriter : public TrafficObserver {
 public:
  explicit TrafficWriter(std::ostream* rows) : rows_(rows) {}

  bool OpenCsv(const std::string& path);
  // Writes the last row and puts the file in place; false when a row or
  // the file could not be written.
  bool CloseCsv();
  const std::string& CsvError() const { return csv_.Error(); }

  void OnTrafficRecord(const TrafficRecord& record) override;
  void OnTrafficLate(const TrafficRecord& record, const TrafficBytes& bytes) override;

 private:
  void WritePending();

  std::ostream* rows_;
  ReplacementFile csv_;
  bool csvFailed_ = false;
  std::optional<TrafficRecord> pending_;  // the newest record, its row not yet written
};

class PortSession {
 public:
  // Messages go to `messages`; the trace, the traffic rows and the reasons
  // of failures to `err`. `stopped` ends the exchange in progress.
  PortSession(const PortRunOptions& options, SerialPlatform& platform, std::ostream& messages, std::ostream& err,
              std::function<bool()> stopped);
  ~PortSession();
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  // Opens the traffic CSV when one was asked for; false, said on `err`,
  // when it cannot be written.
  bool Start();
  // Opens the port as "Open Com" does; false, with the reason on `err`.
  bool Open();
  void Close() { console_.OnCloseCom(); }
  // Ends the traffic record's file; false, said on `err`, when it could not
  // be written whole.
  bool Finish();

  Console& GetConsole() { return console_; }
  CliView& View() { return view_; }
  // The port as given, with what it was resolved to: "COM1 (/dev/ttyUSB0)".
  const std::string& PortName() const { return portName_; }
  // Why Open failed: "cannot open COM1 (/dev/ttyS0): ...".
  const std::string& OpenFailure() const { return openFailure_; }

 private:
  const PortRunOptions& options_;
  std::ostream& err_;
  CliView view_;
  TracingSerialPlatform tracing_;
  StoppableSerialPlatform stoppable_;
  Console console_;
  TrafficWriter traffic_;
  std::string portName_;
  std::string openFailure_;
};
