#include "platform/open_file.h"

#include "platform/win_text.h"

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Utf8ToWide(path).c_str(), Utf8ToWide(mode).c_str());
}

// libstdc++ opens a wide path with _wfopen on Windows.
void OpenFile(std::ofstream& stream, const std::string& path, std::ios::openmode mode) {
  stream.open(Utf8ToWide(path).c_str(), mode);
}
