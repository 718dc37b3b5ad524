// Windows has no limit on sockets a process holds besides its memory.
#include "service/open_files.h"

void RaiseOpenFileLimit() {}
