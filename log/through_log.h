// The service's operation log: the same files and lines as LogFile, but
// each line handed to the system as it is written (a client told that its
// set was done finds it in the log even after the service is killed), and
// each file bounded in size.
//
// A file that reaches LogLimits::maxBytes is renamed NAME.1.log (an older
// NAME.1.log becoming NAME.2.log, and so on; the one beyond `keep` is
// removed) and NAME.log starts again empty; one that cannot be renamed is
// written on past the bound, the older parts kept, and that is told once.
// A failing write (a full disk) is told once through the LogReport, and
// once more when writing works again; the lines in between are lost,
// nothing else stops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "log/log_clock.h"
#include "log/log_store.h"
#include "log/operation_log.h"

struct LogLimits {
  std::uint64_t maxBytes = 10 * 1024 * 1024;  // a file's size at most
  unsigned keep = 5;                          // older parts kept of each file
};

// Told of the log's trouble: `working` false when writing stopped working,
// true when it works again; `text` says which file and why.
using LogReport = std::function<void(bool working, const std::string& text)>;

class WriteThroughLog : public OperationLog {
 public:
  // `report` empty: the text goes to ConsoleErrors(). `store` empty: the
  // system's files.
  WriteThroughLog(const LogClock& clock, LogLimits limits, LogReport report = {},
                  std::unique_ptr<LogStore> store = nullptr);
  ~WriteThroughLog() override { Close(); }
  WriteThroughLog(const WriteThroughLog&) = delete;
  WriteThroughLog& operator=(const WriteThroughLog&) = delete;

  bool Create() override;
  void WriteLine(const std::string& text) override;
  void Flush() override {}  // every line is written through already
  void Close() override;
  void SetFolder(const std::string& folder) override { folder_ = folder; }
  std::string Folder() const override;

  // The file written now; empty when none was created.
  const std::string& Path() const { return path_; }

  // NAME.<part>.log for the file NAME.log.
  static std::string PartPath(const std::string& path, unsigned part);

 private:
  void Rotate();
  void Failed(const std::string& text);
  void Worked();
  void Tell(bool working, const std::string& text);

  const LogClock& clock_;
  LogLimits limits_;
  LogReport report_;
  std::unique_ptr<LogStore> store_;
  std::string folder_;
  std::string path_;            // empty: no file, nothing is written
  bool open_ = false;           // path_ is open in store_
  bool failing_ = false;        // told, and not yet told that it works again
  bool renameFailing_ = false;  // a rotation could not rename the file: told
  bool cut_ = false;            // the last write was cut short within its line
};
