/*
 * Finds the working directory and the user's log folder on Windows, handing both on as narrow
 * strings.
 */
#include <windows.h>

#include <direct.h>

#include <cstdlib>

#include "log/log_platform.h"
#include "platform/system_text.h"
#include "platform/win_text.h"

// The separator between the working directory and the file name.
const char LOG_FILE_PREFIX[] = "\\vek_rt_v1.0_";

bool WorkingDirectory(std::string& directory, std::string& error) {
  // Given a null buffer, _wgetcwd allocates one with malloc, hence the free below.
  wchar_t* path = _wgetcwd(nullptr, 0);
  if (path == nullptr) {
    error = "the working directory cannot be read";
    return false;
  }
  directory = WideToUtf8(path);
  free(path);
  return true;
}

std::string UserLogFolder() {
  const auto local = EnvironmentText("LOCALAPPDATA");
  return local ? *local + "\\VEK_RT_Com_M2100" : std::string();
}
