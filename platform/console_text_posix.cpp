#include "platform/console_text.h"

#include <iostream>

// A POSIX terminal takes the UTF-8 bytes as they are.
void UseConsoleText() {}

std::ostream& ConsoleErrors() { return std::cerr; }
