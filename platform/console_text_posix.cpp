#include "platform/console_text.h"

// A POSIX terminal takes the UTF-8 bytes as they are.
void UseConsoleText() {}
