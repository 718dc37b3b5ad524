/*
 * Implements system_text.h on the wide Win32 calls, converting from and to UTF-8 at the edges.
 * Folders are made by recursion from the outermost missing one inwards, with a Win32 error code
 * handed back for the public overload to turn into text.
 */
#include <windows.h>

#include "platform/system_text.h"
#include "platform/win_path.h"
#include "platform/win_text.h"

namespace {

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

bool MakeFolders(const std::wstring& folder, DWORD& error, std::vector<std::string>* made) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    error = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
    return error == 0;
  }
  // The parents first, down from the root, which is there or not at all.
  const std::wstring parent = FolderOf(folder);
  // The climb ends at the root, which cannot be created. For "C:\a\b" the parent "C:\a" is longer
  // than its root and is tried first; for "C:\a" the parent "C:" is all root, so only the folder
  // itself is made.
  if (parent != folder && parent != L"." && parent.size() > PathRootLength(parent) &&
      !MakeFolders(parent, error, made)) {
    return false;
  }
  if (CreateDirectoryW(folder.c_str(), nullptr)) {
    if (made != nullptr) made->push_back(WideToUtf8(folder));
  } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
    error = GetLastError();
    return false;
  }
  return true;
}

}  // namespace

std::string SystemErrorText(std::uint32_t code) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the cast pointer; it has to be released with LocalFree once copied.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a full stop and a line break, which would split a longer
  // message built around them.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.')) {
    wide.pop_back();
  }
  return WideToUtf8(wide);
}

std::optional<std::string> EnvironmentText(const std::string& name) {
  const std::wstring variable = Utf8ToWide(name);
  // Asked with no buffer, the call returns the size including the terminating null: 0 means unset,
  // 1 set but empty.
  const DWORD size = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(variable.c_str(), value.data(), size);
  // On success the length excludes the null and is below size. A value that grew between the two
  // calls gives a length of at least size and counts as unset.
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return WideToUtf8(value);
}

// A new folder inherits its parent's access on Windows: a settings folder
// under %APPDATA% or %ProgramData% is as readable as that.
bool MakeFolders(const std::string& folder, std::string& error, std::vector<std::string>* made, FolderAccess) {
  DWORD code = 0;
  if (MakeFolders(Utf8ToWide(folder), code, made)) return true;
  error = SystemErrorText(code);
  return false;
}

void RemoveMadeFolders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW(Utf8ToWide(*it).c_str());
}
