#include "ui/restart_registration.h"

// Linux has no system restart manager; a session manager restarts programs
// on its own terms.
void RegisterForRestart() {}
