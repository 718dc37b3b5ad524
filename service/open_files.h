// How many descriptors the service may hold, by system: every client's
// connection is one, and a busy server's clients outnumber the default
// soft limit of many systems (1024 on Linux).
#pragma once

// Raises the soft limit on open files to the hard one; where that fails or
// there is no such limit, things stay as they were.
void RaiseOpenFileLimit();
