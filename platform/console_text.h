// The programs' text on their standard output and error is UTF-8. A Windows
// console reads bytes by its own code page (437, 1252, 936...), seldom
// UTF-8, so there a stream that is a console is written in UTF-16 through
// the console's own call, and one redirected to a file or a pipe keeps the
// UTF-8 bytes. On POSIX nothing changes.
#pragma once

// Called once at the start of main, before anything is written: makes
// std::cout and std::cerr write as above.
void UseConsoleText();
