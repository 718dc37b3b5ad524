#include "platform/console_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

// A POSIX terminal takes the UTF-8 bytes as they are.
void UseConsoleText() {}

std::ostream& ConsoleErrors() { return std::cerr; }

void KeepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}
