// VEK_RT_Com_M2100: the operator and test console for the M2100 switcher.
#include <cstdio>

#include "m2100_version.h"
#include "platform/console_text.h"
#include "platform/stop_signals.h"
#include "ui/app.h"
#include "ui/window_options.h"

int main(int argc, char** argv) {
  KeepStandardStreamsOpen();
  IgnoreBrokenPipe();  // output to a reader that went away fails; the window goes on
  // Answered before any window or display is needed.
  const WindowOptions options = ParseWindowOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.error.empty()) {
    std::fprintf(stderr, "VEK_RT_Com_M2100: %s\n", options.error.c_str());
    return 2;
  }
  if (options.version) {
    std::printf("%s\n", M2100_VERSION);
    return 0;
  }
  CVEK_RT_Com_M2100App theApp;
  return theApp.InitInstance(argc, argv, options.logFolder);
}
