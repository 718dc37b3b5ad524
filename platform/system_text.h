// What every program needs of the system it runs on, in UTF-8: the text of
// an error code, the environment, and folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The text of an error code of this system (strerror on POSIX,
// FormatMessage on Windows).
std::string SystemErrorText(std::uint32_t code);

// The value of an environment variable, or nothing when unset or empty.
std::optional<std::string> EnvironmentText(const std::string& name);

// Who may read a folder MakeFolders makes: this user alone (mode 0700 on
// POSIX), for a token or a log; or everyone (0755, whatever the umask), for
// settings that a service under a user of its own reads too.
enum class FolderAccess { kPrivate, kShared };

// Makes the folder and the missing folders above it, each as `access` says;
// true when the folder is there. A folder that was there is left as it is.
// False, with the system's text in `error`, when it cannot be made or is
// not a folder. The folders it made go into `made` when given, outermost
// first, so that a caller whose next step fails can take them away again.
bool MakeFolders(const std::string& folder, std::string& error, std::vector<std::string>* made = nullptr,
                 FolderAccess access = FolderAccess::kPrivate);

// Removes folders `MakeFolders` made, innermost first; one that is no
// longer empty (someone else's by then) stays.
void RemoveMadeFolders(const std::vector<std::string>& made);
