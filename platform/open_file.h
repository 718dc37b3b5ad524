// Files named by UTF-8 paths. The narrow file calls of the Windows C
// runtime read a path in the ANSI code page, so a folder with a letter
// outside it ("C:\Prüfung" under code page 936, a Chinese user name under
// 1252) is another file or none; there the path reaches the system in
// UTF-16. On POSIX the bytes are the name.
#pragma once

#include <cstdio>
#include <string>

// As std::fopen, `path` in UTF-8. Null on failure, with errno set.
std::FILE* OpenFile(const std::string& path, const char* mode);
