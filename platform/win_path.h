// Windows paths: where a path's root ends. Windows only.
#pragma once

#include <cstddef>
#include <string>

// How much of `path` is its root, which no program makes: "C:\", "C:",
// "\\server\share\", "\", or nothing for a relative path.
std::size_t PathRootLength(const std::wstring& path);
