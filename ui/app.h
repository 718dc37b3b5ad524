// CVEK_RT_Com_M2100App: starts the program, runs the console window modally
// and ends when it closes.
#pragma once

#include <string>

class CVEK_RT_Com_M2100App {
 public:
  // The settings key, kept as the organisation name; nothing is stored.
  static constexpr char SETTINGS_KEY[] = "Local AppWizard-Generated Applications";

  // Runs the program, logging into `logFolder` (empty: the working
  // directory); returns the process's exit status.
  int InitInstance(int& argc, char** argv, const std::string& logFolder);
};
