/*
 * Names, opens, writes and closes a log file on a C stdio stream, with the time taken from an
 * injected clock. The free functions do the work, and LogFile binds them to one stream, folder and
 * clock. Create makes the folder if one is set, builds a path from the current time and opens it;
 * lines then go through the stream's buffer until Flush or Close pushes out the rest.
 */
#include "log/log_file.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "platform/console_text.h"
#include "platform/open_file.h"
#include "platform/system_text.h"

namespace {

// %A follows the process locale, which a windowing toolkit may have set from
// the environment; the log names its weekday in English whatever the locale.
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

constexpr char kLogExtension[] = ".log";
// Spelled out because the file is opened in binary mode, where the C library leaves line ends as
// they are.
constexpr char kLineEnd[] = "\r\n";

class SystemClock : public LogClock {
 public:
  std::time_t Now() const override { return std::time(nullptr); }
};

}  // namespace

const LogClock& SystemLogClock() {
  // Built on the first call and kept until exit, so a LogFile may hold a reference to it.
  static const SystemClock clock;
  return clock;
}

std::string LogFileTimeText(std::time_t when) {
  std::tm local{};
  if (!LocalTime(when, local) || local.tm_wday < 0 || local.tm_wday > 6) return {};
  char text[64];
  // strftime gives 0 when the text does not fit, and the buffer is then not to be read.
  if (std::strftime(text, sizeof text, "%Y-%m-%d_[%H.%M.%S]_", &local) == 0) return {};
  return std::string(text) + kWeekdays[local.tm_wday];
}

bool CreateLogFile(std::FILE** slot, const char* prefix, const LogClock& clock, const std::string& folder) {
  if (prefix == nullptr || *prefix == '\0') return false;
  std::string path, error;
  if (!NewLogFilePath(prefix, clock, folder, path, error)) {
    ConsoleErrors() << "getcwd error.: " << error << "\n";
    return false;
  }
  // Append, never truncate: a second file created within the same second has
  // the same name, and must not erase the first one's lines.
  std::FILE* stream = OpenFile(path, "ab");
  if (stream == nullptr) {
    // Taken before the console output below, which could change errno.
    error = std::strerror(errno);
    // Not a log at all: the operator is told, rather than every line lost.
    ConsoleErrors() << "cannot create the log file " << path << ": " << error << "\n";
    return false;
  }
  *slot = stream;
  return true;
}

bool NewLogFilePath(const char* prefix, const LogClock& clock, const std::string& folder, std::string& path,
                    std::string& error) {
  const std::string created = LogFileTimeText(clock.Now());
  std::string directory = folder;
  if (directory.empty() && !WorkingDirectory(directory, error)) return false;
  // No separator is added between folder and prefix: LOG_FILE_PREFIX begins with it, and any other
  // prefix must too.
  path = directory + prefix + created + kLogExtension;
  return true;
}

std::string LogFolder(const std::string& folder) {
  if (!folder.empty()) return folder;
  std::string directory, error;
  return WorkingDirectory(directory, error) ? directory : std::string(".");
}

std::string LogLineText(const std::string& text, const LogClock& clock) {
  std::tm local{};
  // Starts empty, so a line whose local time cannot be had is still written, without a stamp.
  char stamp[48] = "";
  if (LocalTime(clock.Now(), local)) std::strftime(stamp, sizeof stamp, "--[%Y-%m-%d %H:%M:%S]", &local);
  return text + stamp + kLineEnd;
}

bool WriteLogLine(std::FILE* stream, const char* text, const LogClock& clock) {
  if (stream == nullptr || text == nullptr || *text == '\0') return false;
  const std::string line = LogLineText(text, clock);
  std::fwrite(line.data(), 1, line.size(), stream);
  return true;
}

void CloseLogFile(std::FILE** slot) {
  if (*slot == nullptr) return;
  std::fflush(*slot);
  std::fclose(*slot);
  *slot = nullptr;
}

LogFile::~LogFile() { Close(); }

bool LogFile::Create() {
  if (!folder_.empty()) {
    std::string error;
    if (!MakeFolders(folder_, error)) {
      ConsoleErrors() << "cannot create the log folder " << folder_ << ": " << error << "\n";
      return false;
    }
  }
  // Overwrites m_pLogFile without closing it, so an open file needs Close first or its stream is
  // lost.
  return CreateLogFile(&m_pLogFile, LOG_FILE_PREFIX, clock_, folder_);
}

std::string LogFile::Folder() const { return LogFolder(folder_); }

void LogFile::Flush() {
  // The test matters: fflush on a null pointer would flush every open output stream of the
  // process.
  if (m_pLogFile != nullptr) std::fflush(m_pLogFile);
}
