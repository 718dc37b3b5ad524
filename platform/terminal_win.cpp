/*
 * GetConsoleMode succeeds only on a console handle, so success is the answer.
 */
#include <windows.h>

#include "platform/terminal.h"

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
