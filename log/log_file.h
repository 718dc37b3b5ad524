// The operation log file: a buffered text file in the working directory, one
// line per operation or reply, each ending in its time stamp and CR LF.
// Best effort: nothing here ever stops an operation.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "log/log_clock.h"
#include "log/log_platform.h"
#include "log/operation_log.h"

constexpr unsigned LOG_ROTATE_TIMER = 1;
constexpr unsigned LOG_ROTATE_PERIOD_MS = 86400000;  // a new file every 24 hours
constexpr unsigned LOG_FLUSH_TIMER = 2;
constexpr unsigned LOG_FLUSH_PERIOD_MS = 60000;      // flushed every minute

// Creates the log file named directory + prefix + creation time + ".log" and
// stores its stream in *slot. The directory is `folder`, or the working
// directory when `folder` is empty. False, with *slot untouched, when the
// prefix is empty, the working directory cannot be read ("getcwd error." on
// stderr) or the file cannot be opened (the path and the system's reason on
// stderr). Does not close what *slot held. A file of the same name (created
// in the same second) is appended to, never emptied.
bool CreateLogFile(std::FILE** slot, const char* prefix, const LogClock& clock = SystemLogClock(),
                   const std::string& folder = {});

// Writes text, the time stamp "--[YYYY-MM-DD HH:MM:SS]" and CR LF, without
// flushing. False, writing nothing, for a null stream or an empty text.
bool WriteLogLine(std::FILE* stream, const char* text, const LogClock& clock = SystemLogClock());

// text, the time stamp and CR LF, as WriteLogLine writes them.
std::string LogLineText(const std::string& text, const LogClock& clock = SystemLogClock());

// Flushes, closes and clears the reference, if a file is open.
void CloseLogFile(std::FILE** slot);

// The creation time text of a file name, local time:
// "2013-06-07_[09.05.03]_Friday", the weekday always in English.
std::string LogFileTimeText(std::time_t when);

// The path of a log file created now: the directory, `prefix`, the creation
// time text and ".log". The directory is `folder`, or the working directory
// when `folder` is empty; false, with the system's reason in `error`, when
// that cannot be read.
bool NewLogFilePath(const char* prefix, const LogClock& clock, const std::string& folder, std::string& path,
                    std::string& error);

// The folder log files go in: `folder`, or the working directory when it
// is empty ("." when that cannot be read).
std::string LogFolder(const std::string& folder);

// The log the console keeps: the file functions above on one stream, in the
// working directory or in a folder of its own, made when first needed.
class LogFile : public OperationLog {
 public:
  explicit LogFile(const LogClock& clock = SystemLogClock()) : clock_(clock) {}
  ~LogFile() override;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool Create() override;
  void SetFolder(const std::string& folder) override { folder_ = folder; }
  std::string Folder() const override;
  void WriteLine(const std::string& text) override { WriteLogLine(m_pLogFile, text.c_str(), clock_); }
  void Flush() override;
  void Close() override { CloseLogFile(&m_pLogFile); }

  bool IsOpen() const { return m_pLogFile != nullptr; }

 private:
  const LogClock& clock_;
  std::string folder_;  // empty: the working directory
  std::FILE* m_pLogFile = nullptr;
};
