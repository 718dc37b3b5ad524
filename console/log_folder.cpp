/*
 * Creates the log folder on demand and turns a failure into one sentence ready for the operator.
 */
#include "console/log_folder.h"

#include "platform/system_text.h"

std::string LogFolderFailureText(const std::string& folder, const std::string& why) {
  return "Cannot open the log folder " + folder + ": " + why;
}

std::string PrepareLogFolder(const std::string& folder) {
  std::string error;
  return MakeFolders(folder, error) ? std::string() : LogFolderFailureText(folder, error);
}
