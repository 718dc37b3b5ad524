/*
 * Opens the file through the wide-character call, converting path and mode.
 */
#include "platform/open_file.h"

#include "platform/win_text.h"

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Utf8ToWide(path).c_str(), Utf8ToWide(mode).c_str());
}
