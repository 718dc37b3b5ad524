#include "platform/link_target.h"

// A replacement on Windows goes where the path says: MoveFileEx replaces a
// link to a file as it would the file.
std::string FinalLinkTarget(const std::string& path) { return path; }
