#include "ports/ports_file.h"

#include <cctype>

namespace {

const std::string kUtf8Mark = "\xEF\xBB\xBF";

bool HasUtf8Mark(const std::string& text) { return text.compare(0, kUtf8Mark.size(), kUtf8Mark) == 0; }

std::string Trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// A name from the file as a warning quotes it: control bytes shown as \xNN
// (a terminal or a message box must not take them as commands) and a long
// one cut, so that a line of garbage gives a line of warning.
std::string Quoted(const std::string& name) {
  constexpr std::size_t kMost = 40;
  std::size_t end = name.size() > kMost ? kMost : name.size();
  while (end > 0 && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  std::string text = "\"";
  for (std::size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      text += std::string("\\x") + kHex[c >> 4] + kHex[c & 0xF];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + (end < name.size() ? "…\"" : "\"");
}

bool IsNote(const std::string& trimmed) { return trimmed.empty() || trimmed[0] == '#'; }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The n of a mapping line's name ("COM3", any letter case), or -1.
int MappedNumber(const std::string& line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return -1;
  return PlainComNumber(Trim(line.substr(0, equals)));
}

struct Mapping {
  int n = -1;
  std::string device;
  std::string problem;
};

Mapping ReadMapping(const std::string& line, bool comNamesAreDevices) {
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return {-1, {}, "not COM<n>=DEVICE"};
  const std::string name = Trim(line.substr(0, equals));
  const int n = MappedNumber(line);
  if (n < 1 || n > COM_PORT_COUNT) {
    return {-1, {}, Quoted(name) + " is not COM1 to COM" + std::to_string(COM_PORT_COUNT)};
  }
  const std::string device = Trim(line.substr(equals + 1));
  if (auto problem = CheckMappedDevice(device, comNamesAreDevices)) return {-1, {}, *problem};
  return {n, device, {}};
}

}  // namespace

const char kWideTextWarning[] =
    "not UTF-8 text (UTF-16, as PowerShell 5's '>' writes, or NUL bytes); save it as UTF-8. No port is mapped "
    "from it";

bool IsWideText(const std::string& text) {
  // UTF-16 begins with its byte-order mark, FF FE or FE FF, and puts a NUL
  // beside every ASCII character; no line of UTF-8 text holds a NUL.
  if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) return true;
  return text.find('\0') != std::string::npos;
}

std::optional<std::string> CheckMappedDevice(const std::string& device, bool comNamesAreDevices) {
  if (device.empty()) return std::string("no device after '='");
  if (!comNamesAreDevices && ComNumber(device) >= 0) {
    return Quoted(device) + " is a COM name, not a device of this system (give the device's path)";
  }
  for (unsigned char c : device) {
    if (c < 0x20 || c == 0x7F) return std::string("the device holds a control character");
  }
  if (Trim(device) != device) return std::string("the device begins or ends with a blank");
  return std::nullopt;
}

PortsFile ParsePortsFile(const std::string& raw, const std::string& path, bool comNamesAreDevices) {
  PortsFile file;
  // Notepad may begin a UTF-8 file with a byte-order mark: not part of the
  // first line's name.
  const std::string text = HasUtf8Mark(raw) ? raw.substr(kUtf8Mark.size()) : raw;
  if (IsWideText(text)) {
    file.warnings.push_back(path + ": " + kWideTextWarning);
    return file;
  }
  const std::vector<std::string> lines = SplitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string trimmed = Trim(lines[i]);
    if (IsNote(trimmed)) continue;
    const std::string where = path + ":" + std::to_string(i + 1) + ": ";
    const Mapping mapping = ReadMapping(trimmed, comNamesAreDevices);
    if (mapping.n < 0) {
      file.warnings.push_back(where + mapping.problem + "; line ignored");
    } else if (!file.devices[mapping.n].empty()) {
      file.warnings.push_back(where + "COM" + std::to_string(mapping.n) + " is already mapped to " +
                              file.devices[mapping.n] + "; line ignored");
    } else {
      file.devices[mapping.n] = mapping.device;
    }
  }
  return file;
}

std::string MapInPortsFile(const std::string& raw, int n, const std::string& device) {
  const std::string mapping = "COM" + std::to_string(n) + "=" + device;
  // A byte-order mark stays where the user's editor put it, and is no part
  // of the first line.
  const bool marked = HasUtf8Mark(raw);
  const std::string text = marked ? raw.substr(kUtf8Mark.size()) : raw;
  std::string out = marked ? kUtf8Mark : std::string();
  bool written = false;
  for (const std::string& line : SplitLines(text)) {
    const std::string trimmed = Trim(line);
    if (!IsNote(trimmed) && MappedNumber(trimmed) == n) {
      out += written ? "# " + line : mapping;
      written = true;
    } else {
      out += line;
    }
    out += '\n';
  }
  if (!written) out += mapping + '\n';
  return out;
}

std::vector<std::string> WarningsToShow(const std::vector<std::string>& warnings) {
  if (warnings.size() <= kShownWarnings) return warnings;
  std::vector<std::string> shown(warnings.begin(), warnings.begin() + kShownWarnings);
  shown.push_back("... and " + std::to_string(warnings.size() - kShownWarnings) + " more");
  return shown;
}
