#include <windows.h>

#include "platform/clock.h"

void PauseMs(std::uint32_t ms) { ::Sleep(ms); }
