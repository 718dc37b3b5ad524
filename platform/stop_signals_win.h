// Windows only: the stop as a handle a program can wait on beside its own.
#pragma once

#include <windows.h>

// A manual-reset event the console handler sets at the first stop (Ctrl+C,
// Ctrl+Break, the console closing); null before CatchStopSignals. Owned by
// the platform: not to be closed.
HANDLE StopSignalEvent();

// A stop told by the system otherwise than through the console (the
// service manager's stop control), as `signal` (SIGTERM 15): noted and
// told as a console stop is, also before CatchStopSignals.
void RaiseStop(int signal);

// For a service's process, which Windows tells of every user's logging off
// (CTRL_LOGOFF_EVENT): from now on that is no stop.
void OutliveLogoff();
