// Windows only: the stop as a handle a program can wait on beside its own.
#pragma once

#include <windows.h>

// A manual-reset event the console handler sets at the first stop (Ctrl+C,
// Ctrl+Break, the console closing); null before CatchStopSignals. Owned by
// the platform: not to be closed.
HANDLE StopSignalEvent();
