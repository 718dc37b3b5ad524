// Where a chain of symbolic links ends: a file kept elsewhere (a dotfile
// set-up) is replaced there, and the link kept.
#pragma once

#include <string>

// The path at the end of the links at `path` (the path itself when it is no
// link), relative links taken from the folder of the link; the end need not
// exist. Empty, with errno set, for a loop or a link that cannot be read.
std::string FinalLinkTarget(const std::string& path);
