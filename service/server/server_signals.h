// The signals the server's own signal set waits on, chosen by file:
// SIGINT and SIGTERM on POSIX, none on Windows, whose console stops are no
// signals a signal set sees (the program's StopSignalWatch hands those to
// Server::Stop).
#pragma once

#include <vector>

std::vector<int> ServerStopSignals();
