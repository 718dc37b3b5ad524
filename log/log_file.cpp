#include "log/log_file.h"

namespace {

// %A follows the process locale, which a windowing toolkit may have set from
// the environment; the log names its weekday in English whatever the locale.
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

constexpr char kLogExtension[] = ".log";
constexpr char kLineEnd[] = "\r\n";

class SystemClock : public LogClock {
 public:
  std::time_t Now() const override { return std::time(nullptr); }
};

}  // namespace

const LogClock& SystemLogClock() {
  static const SystemClock clock;
  return clock;
}

std::string LogFileTimeText(std::time_t when) {
  std::tm local{};
  if (!LocalTime(when, local) || local.tm_wday < 0 || local.tm_wday > 6) return {};
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%d_[%H.%M.%S]_", &local) == 0) return {};
  return std::string(text) + kWeekdays[local.tm_wday];
}

bool CreateLogFile(std::FILE** slot, const char* prefix, const LogClock& clock) {
  if (prefix == nullptr || *prefix == '\0') return false;
  const std::string created = LogFileTimeText(clock.Now());
  std::string directory, error;
  if (!WorkingDirectory(directory, error)) {
    std::fprintf(stderr, "getcwd error.: %s\n", error.c_str());
    return false;
  }
  const std::string path = directory + prefix + created + kLogExtension;
  // Append, never truncate: a second file created within the same second has
  // the same name, and must not erase the first one's lines.
  *slot = OpenForAppend(path);
  return true;
}

bool WriteLogLine(std::FILE* stream, const char* text, const LogClock& clock) {
  if (stream == nullptr || text == nullptr || *text == '\0') return false;
  std::tm local{};
  char stamp[48] = "";
  if (LocalTime(clock.Now(), local)) std::strftime(stamp, sizeof stamp, "--[%Y-%m-%d %H:%M:%S]", &local);
  std::string line = text;
  line += stamp;
  line += kLineEnd;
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

void LogFile::Flush() {
  if (m_pLogFile != nullptr) std::fflush(m_pLogFile);
}
