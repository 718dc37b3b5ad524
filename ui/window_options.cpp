/*
 * Reads the arguments in one pass, leaving unknown ones alone, and stops with error set at the
 * first --log-dir that lacks a folder. The user's folder is looked up after the loop, once it is
 * known whether --log-dir was given.
 */
#include "ui/window_options.h"

#include "log/log_platform.h"

WindowOptions ParseWindowOptions(const std::vector<std::string>& args) {
  WindowOptions options;
  bool userFolder = false;
  bool folderGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--version") {
      options.version = true;
    } else if (arg == "--user-log-dir") {
      userFolder = true;
    } else if (arg == "--log-dir" || arg.rfind("--log-dir=", 0) == 0) {
      std::string folder;
      if (arg == "--log-dir") {
        if (i + 1 == args.size()) {
          options.error = "--log-dir needs a folder";
          return options;
        }
        folder = args[++i];
      } else {
        // sizeof counts the terminator too: 11 - 1 skips the 10 characters of the prefix.
        folder = arg.substr(sizeof "--log-dir=" - 1);
      }
      if (folder.empty()) {
        options.error = "--log-dir needs a folder";
        return options;
      }
      options.logFolder = folder;
      folderGiven = true;
    }
  }
  // --log-dir comes before the user's folder, wherever it stands.
  if (userFolder && !folderGiven) {
    options.logFolder = UserLogFolder();
    if (options.logFolder.empty()) options.error = "--user-log-dir: the system names no folder for this user's files";
  }
  return options;
}
