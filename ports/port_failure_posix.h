// What POSIX adds to the reasons a port cannot be opened: whether this user
// may open a device at all, told before anything opens it.
#pragma once

#include <string>

// Why this user may not open `path` for reading and writing, in the
// operator's words (naming the group that may), or empty when they may.
std::string AccessProblem(const std::string& path);
