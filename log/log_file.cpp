#include "log/log_file.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

std::time_t (*LogClock)(std::time_t*) = &std::time;

namespace {

// %A follows the process locale, which a windowing toolkit may have set from
// the environment; the log names its weekday in English whatever the locale.
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

constexpr char kLogExtension[] = ".log";
constexpr char kLineEnd[] = "\r\n";

bool LocalTime(std::time_t when, std::tm& out) { return localtime_r(&when, &out) != nullptr; }

}  // namespace

std::string LogFileTimeText(std::time_t when) {
  std::tm local{};
  if (!LocalTime(when, local) || local.tm_wday < 0 || local.tm_wday > 6) return {};
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%d_[%H.%M.%S]_", &local) == 0) return {};
  return std::string(text) + kWeekdays[local.tm_wday];
}

bool CreateLogFile(std::FILE** slot, const char* prefix) {
  if (prefix == nullptr || *prefix == '\0') return false;
  const std::string created = LogFileTimeText(LogClock(nullptr));
  char* directory = getcwd(nullptr, 0);
  if (directory == nullptr) {
    std::perror("getcwd error.");
    return false;
  }
  const std::string path = std::string(directory) + prefix + created + kLogExtension;
  std::free(directory);
  // Append, never truncate: a second file created within the same second has
  // the same name, and must not erase the first one's lines.
  *slot = std::fopen(path.c_str(), "ab");
  return true;
}

bool WriteLogLine(std::FILE* stream, const char* text) {
  if (stream == nullptr || text == nullptr || *text == '\0') return false;
  std::tm local{};
  char stamp[48] = "";
  if (LocalTime(LogClock(nullptr), local)) std::strftime(stamp, sizeof stamp, "--[%Y-%m-%d %H:%M:%S]", &local);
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
