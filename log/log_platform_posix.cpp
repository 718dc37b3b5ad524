#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log/log_platform.h"

// The separator between the working directory and the file name.
const char LOG_FILE_PREFIX[] = "/vek_rt_v1.0_";

bool WorkingDirectory(std::string& directory, std::string& error) {
  char* path = getcwd(nullptr, 0);
  if (path == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  directory = path;
  std::free(path);
  return true;
}

bool LocalTime(std::time_t when, std::tm& out) { return localtime_r(&when, &out) != nullptr; }

std::FILE* OpenForAppend(const std::string& path) { return std::fopen(path.c_str(), "ab"); }
