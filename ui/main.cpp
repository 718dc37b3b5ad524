// VEK_RT_Com_M2100: the operator and test console for the M2100 switcher.
#include <cstdio>
#include <cstring>

#include "m2100_version.h"
#include "ui/app.h"

int main(int argc, char** argv) {
  // Answered before any window or display is needed.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", M2100_VERSION);
    return 0;
  }
  CVEK_RT_Com_M2100App theApp;
  return theApp.InitInstance(argc, argv);
}
