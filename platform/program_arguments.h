// The program's command-line arguments in UTF-8, the text every part of the
// programs speaks. POSIX hands them over as they are. Windows gives a
// narrow argv in the ANSI code page, which loses every letter outside it
// (a folder "Prüfung" under code page 936, any Chinese name under 1252), so
// there they are taken from the wide command line.
#pragma once

#include <string>
#include <vector>

// The arguments, the program's name first. On Windows `argc` and `argv`
// are used only if the wide command line cannot be read.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Called once at the start of main, before the arguments are read: points
// argc and argv at the arguments as above, kept for the program's life.
void UseUtf8Arguments(int& argc, char**& argv);
