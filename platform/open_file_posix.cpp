/*
 * Passes the path's bytes to std::fopen unchanged.
 */
#include "platform/open_file.h"

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }
