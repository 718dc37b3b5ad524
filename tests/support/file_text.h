// What a test reads of files its programs leave: whether a path is there
// (a link to nothing counts), and a file's whole text ("" when unreadable).
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

inline bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

inline std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
