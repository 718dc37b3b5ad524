// What the log needs of the system, chosen by file: the file name prefix
// with the platform's path separator, the working directory and local time.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

// "/vek_rt_v1.0_" on POSIX, "\vek_rt_v1.0_" on Windows.
extern const char LOG_FILE_PREFIX[];

// The process's working directory; false, with `error` set to the system's
// text, when it cannot be read.
bool WorkingDirectory(std::string& directory, std::string& error);

// LocalTime, `when` as local time.
#include "platform/clock.h"

// The user's own log folder, for a console started from its menu entry:
// $XDG_STATE_HOME/VEK_RT_Com_M2100 (by default ~/.local/state/...) on
// POSIX, %LOCALAPPDATA%\VEK_RT_Com_M2100 on Windows. Empty when the system
// names no place for it.
std::string UserLogFolder();
