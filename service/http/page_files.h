// The browser panel's files (web/), built into m2100d: their paths, content
// types and bytes. The table is generated at build time.
#pragma once

#include <cstddef>

struct PageFile {
  const char* path;         // "/index.html"
  const char* contentType;  // with its charset
  const unsigned char* bytes;
  std::size_t size;
};

const PageFile* PageFilesBegin();
const PageFile* PageFilesEnd();
