#include "ports/ports_file.h"

#include <cctype>

namespace {

std::string Trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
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
    return {-1, {}, "\"" + name + "\" is not COM1 to COM" + std::to_string(COM_PORT_COUNT)};
  }
  const std::string device = Trim(line.substr(equals + 1));
  if (auto problem = CheckMappedDevice(device, comNamesAreDevices)) return {-1, {}, *problem};
  return {n, device, {}};
}

}  // namespace

std::optional<std::string> CheckMappedDevice(const std::string& device, bool comNamesAreDevices) {
  if (device.empty()) return std::string("no device after '='");
  if (!comNamesAreDevices && ComNumber(device) >= 0) {
    return "\"" + device + "\" is a COM name, not a device of this system (give the device's path)";
  }
  for (unsigned char c : device) {
    if (c < 0x20 || c == 0x7F) return std::string("the device holds a control character");
  }
  if (Trim(device) != device) return std::string("the device begins or ends with a blank");
  return std::nullopt;
}

PortsFile ParsePortsFile(const std::string& text, const std::string& path, bool comNamesAreDevices) {
  PortsFile file;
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

std::string MapInPortsFile(const std::string& text, int n, const std::string& device) {
  const std::string mapping = "COM" + std::to_string(n) + "=" + device;
  std::string out;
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
