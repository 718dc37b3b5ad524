// Every test program runs with a configuration and state folder of its own,
// so that no test reads or writes the user's own (~/.config, ~/.local/state):
// a fresh folder, set before main, removed at the end.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

struct PrivateHome {
  PrivateHome() {
    if (dir.Path().empty()) return;
    // Programs a test runs as another user find no file there, rather than
    // one they may not read.
    chmod(dir.Path().c_str(), 0755);
    setenv("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir.Path() + "/state").c_str(), 1);
  }
  TempDir dir;
};

const PrivateHome kPrivateHome;

}  // namespace
