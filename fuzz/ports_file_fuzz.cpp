// libFuzzer target: the ports file's reader. Every line of any text maps a
// Com, or is blank or a comment, or gets exactly one warning that names it;
// text that is no UTF-8 (a UTF-16 byte-order mark, a NUL byte) maps nothing
// and gets one warning for the whole file; a UTF-8 byte-order mark before
// the first line is no part of it. The rule for COM names as devices is
// chosen by the first input byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "ports/ports_file.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsNote(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t\n\v\f\r");
  return first == std::string::npos || line[first] == '#';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool comNamesAreDevices = (data[0] & 1) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const PortsFile file = ParsePortsFile(input, "f", comNamesAreDevices);
  std::size_t mapped = 0;
  for (int n = 1; n <= COM_PORT_COUNT; ++n) mapped += file.devices[n].empty() ? 0 : 1;
  Require(file.devices[0].empty());

  const std::string mark = "\xEF\xBB\xBF";
  const std::string text = input.compare(0, 3, mark) == 0 ? input.substr(3) : input;
  if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0 ||
      text.find('\0') != std::string::npos) {
    Require(mapped == 0);
    Require(file.warnings.size() == 1);
    Require(file.warnings[0] == std::string("f: ") + kWideTextWarning);
    return 0;
  }

  // The lines as the reader cuts them: at LF, a CR before it dropped.
  std::size_t lines = 0, notes = 0;
  std::set<std::size_t> noteLines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++lines;
    if (IsNote(line)) {
      ++notes;
      noteLines.insert(lines);
    }
    start = end + 1;
  }
  std::set<std::size_t> warned;
  for (const std::string& warning : file.warnings) {
    Require(warning.rfind("f:", 0) == 0);
    const std::size_t number = std::strtoul(warning.c_str() + 2, nullptr, 10);
    Require(number >= 1 && number <= lines);
    Require(noteLines.count(number) == 0);
    Require(warned.insert(number).second);  // one warning a line
    Require(warning.size() > 14 && warning.compare(warning.size() - 14, 14, "; line ignored") == 0);
  }
  Require(notes + warned.size() + mapped == lines);
  return 0;
}
