#include <windows.h>

#include "ui/restart_registration.h"

void RegisterForRestart() {
  // Restart after a crash or an update, with no command line and no flags
  // that would exclude either.
  RegisterApplicationRestart(nullptr, 0);
}
