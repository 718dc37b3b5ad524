/*
 * Measures the root from the path's text alone, without asking the disk; two leading separators
 * are tested before one.
 */
#include "platform/win_path.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::size_t PathRootLength(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    const auto server = path.find_first_of(L"\\/", 2);
    // In "\\s\d\x" the separators found are at 3 and 5, giving a root of 6.
    const auto share = server == std::wstring::npos ? server : path.find_first_of(L"\\/", server + 1);
    return share == std::wstring::npos ? path.size() : share + 1;
  }
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}
