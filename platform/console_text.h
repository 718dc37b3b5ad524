// The programs' text on their standard output and error is UTF-8. A Windows
// console reads bytes by its own code page (437, 1252, 936...), seldom
// UTF-8, so there a stream that is a console is written in UTF-16 through
// the console's own call, and one redirected to a file or a pipe keeps the
// UTF-8 bytes. On POSIX nothing changes.
#pragma once

#include <ostream>

// Called once at the start of main, before anything is written: makes
// std::cout and std::cerr write as above.
void UseConsoleText();

// The standard error as UseConsoleText makes it (made so at the first call
// if it was not): the one way out for the messages of the parts below a
// program's main, the log's and the ports file's, so that a path with a
// user's name in it reaches a Windows console in its own characters, and in
// order with the program's own lines. Never printf or fprintf to stderr.
std::ostream& ConsoleErrors();

// Called first in main: a standard stream the program was started without
// (`2>&-`) is opened on the null device, so that the next file the program
// opens, the serial port or a report, is not taken for it and written with
// the program's messages.
void KeepStandardStreamsOpen();
