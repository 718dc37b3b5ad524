/*
 * Finds the working directory and the user's log folder on POSIX, the latter from the first of
 * three sources that gives one.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log/log_platform.h"
#include "platform/system_text.h"

// The separator between the working directory and the file name.
const char LOG_FILE_PREFIX[] = "/vek_rt_v1.0_";

bool WorkingDirectory(std::string& directory, std::string& error) {
  // Given a null buffer, getcwd allocates one that fits, hence the free below.
  char* path = getcwd(nullptr, 0);
  if (path == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  directory = path;
  std::free(path);
  return true;
}

std::string UserLogFolder() {
  // A relative value is passed over, and HOME is tried next.
  if (auto state = EnvironmentText("XDG_STATE_HOME"); state && (*state)[0] == '/') {
    return *state + "/VEK_RT_Com_M2100";
  }
  if (auto home = EnvironmentText("HOME")) return *home + "/.local/state/VEK_RT_Com_M2100";
  if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
    return std::string(user->pw_dir) + "/.local/state/VEK_RT_Com_M2100";
  }
  return {};
}
