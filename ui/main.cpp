// VEK_RT_Com_M2100: the operator and test console for the M2100 switcher.
#include "ui/app.h"

int main(int argc, char** argv) {
  CVEK_RT_Com_M2100App theApp;
  return theApp.InitInstance(argc, argv);
}
