// The console window's command line, the same on every platform:
//   --version            print the version and end
//   --log-dir DIR        create log files in DIR (made when first needed)
//   --user-log-dir       create them in the user's own log folder; what the
//                        menu entries start the window with, since their
//                        working directory may be one the user cannot write
// Without either, log files go to the working directory. Other arguments are
// left to the windowing toolkit.
#pragma once

#include <string>
#include <vector>

struct WindowOptions {
  bool version = false;
  std::string logFolder;  // empty: the working directory
  std::string error;      // a usage error, naming the option
};

// `args` without the program's name.
WindowOptions ParseWindowOptions(const std::vector<std::string>& args);
