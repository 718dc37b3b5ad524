#include "log/through_log.h"

#include <ostream>

#include "log/log_file.h"
#include "log/log_platform.h"
#include "platform/console_text.h"
#include "platform/system_text.h"

namespace {

constexpr char kLogExtension[] = ".log";
constexpr char kLineEnd[] = "\r\n";  // as LogLineText ends a line

}  // namespace

WriteThroughLog::WriteThroughLog(const LogClock& clock, LogLimits limits, LogReport report,
                                 std::unique_ptr<LogStore> store)
    : clock_(clock),
      limits_(limits),
      report_(std::move(report)),
      store_(store ? std::move(store) : std::make_unique<FileLogStore>()) {}

std::string WriteThroughLog::PartPath(const std::string& path, unsigned part) {
  const std::size_t ext = sizeof kLogExtension - 1;
  const bool hasExtension = path.size() >= ext && path.compare(path.size() - ext, ext, kLogExtension) == 0;
  const std::string stem = hasExtension ? path.substr(0, path.size() - ext) : path;
  return stem + "." + std::to_string(part) + kLogExtension;
}

std::string WriteThroughLog::Folder() const { return LogFolder(folder_); }

bool WriteThroughLog::Create() {
  std::string error;
  if (!folder_.empty() && !MakeFolders(folder_, error)) {
    Failed("cannot create the log folder " + folder_ + ": " + error);
    return false;
  }
  std::string path;
  if (!NewLogFilePath(LOG_FILE_PREFIX, clock_, folder_, path, error)) {
    Failed("getcwd error.: " + error);
    return false;
  }
  if (!store_->Open(path, error)) {
    Failed("cannot create the log file " + path + ": " + error);
    return false;
  }
  path_ = path;
  open_ = true;
  Worked();
  return true;
}

void WriteThroughLog::WriteLine(const std::string& text) {
  if (path_.empty() || text.empty()) return;
  const std::string line = LogLineText(text, clock_);
  std::string error;
  if (open_ && store_->Size() > 0 && store_->Size() + line.size() > limits_.maxBytes) Rotate();
  // A file that could not be opened again after a rotation is tried again
  // with each line.
  if (!open_ && !(open_ = store_->Open(path_, error))) {
    Failed("cannot create the log file " + path_ + ": " + error + "; its lines are lost until it can");
    return;
  }
  // After a write cut short, part of a line ends the file: the next line
  // starts on a line of its own, not glued to that part.
  const std::uint64_t before = store_->Size();
  const std::string bytes = cut_ && before > 0 ? kLineEnd + line : line;
  if (store_->Write(bytes, error)) {
    cut_ = false;
    Worked();
  } else {
    if (store_->Size() != before) cut_ = true;
    Failed("cannot write the log file " + path_ + ": " + error + "; its lines are lost until it can");
  }
}

void WriteThroughLog::Close() {
  store_->Close();
  open_ = false;
  path_.clear();
}

void WriteThroughLog::Rotate() {
  store_->Close();
  open_ = false;
  if (limits_.keep == 0) {
    store_->Remove(path_);
    return;
  }
  // The file written now is moved aside first. When it cannot be (on
  // Windows another program may hold it open), the older parts stay as they
  // are and it is written on, better too large than a log that stops; were
  // they moved up first, each further line would push one more of them out.
  const std::string aside = PartPath(path_, 0);
  if (!store_->Rename(path_, aside)) {
    if (!renameFailing_) {
      renameFailing_ = true;
      Tell(false, "cannot rename the log file " + path_ + " to start it afresh; it is written on past " +
                      std::to_string(limits_.maxBytes) + " bytes until it can");
    }
    return;
  }
  store_->Remove(PartPath(path_, limits_.keep));
  for (unsigned part = limits_.keep - 1; part >= 1; --part) {
    store_->Rename(PartPath(path_, part), PartPath(path_, part + 1));
  }
  store_->Rename(aside, PartPath(path_, 1));
  if (renameFailing_) {
    renameFailing_ = false;
    Tell(true, "the log file " + path_ + " is started afresh again at its bound");
  }
}

void WriteThroughLog::Tell(bool working, const std::string& text) {
  if (report_) {
    report_(working, text);
  } else {
    ConsoleErrors() << text << "\n" << std::flush;
  }
}

void WriteThroughLog::Failed(const std::string& text) {
  if (failing_) return;
  failing_ = true;
  Tell(false, text);
}

void WriteThroughLog::Worked() {
  if (!failing_) return;
  failing_ = false;
  Tell(true, "the log file " + path_ + " is written again");
}
