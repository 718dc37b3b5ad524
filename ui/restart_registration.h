// Registers the program for restart by the system after a crash or an
// update, where the platform offers that (no recovery callback, nothing
// saved). Elsewhere it does nothing.
#pragma once

void RegisterForRestart();
