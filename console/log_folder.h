// The log folder as the windows show it ("Open Log Folder"): made first when
// it is missing, so that the file manager has something to open, and the
// message when it cannot be made or shown.
#pragma once

#include <string>

// "Cannot open the log folder FOLDER: WHY".
std::string LogFolderFailureText(const std::string& folder, const std::string& why);

// Makes `folder` and its parents where missing. Empty when the folder is
// there; otherwise the message for the operator, with the system's reason.
std::string PrepareLogFolder(const std::string& folder);
