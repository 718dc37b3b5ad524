/*
 * Asks about the descriptor itself, so redirecting standard error changes the answer.
 */
#include <unistd.h>

#include "platform/terminal.h"

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }
