/*
 * Converts to local time and pauses through the Windows calls.
 */
#include <windows.h>

#include "platform/clock.h"

bool LocalTime(std::time_t when, std::tm& out) { return localtime_s(&out, &when) == 0; }

void PauseMs(std::uint32_t ms) { ::Sleep(ms); }
