/*
 * Splits the process's wide command line and converts each argument to UTF-8, falling back to argv
 * if the split fails.
 */
#include <windows.h>

#include <shellapi.h>

#include "platform/program_arguments.h"
#include "platform/win_text.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    // Out of memory: the narrow arguments, rather than none.
    for (int i = 0; argv != nullptr && i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 0; i < count; ++i) args.push_back(WideToUtf8(wide[i]));
  // The pointer array and its strings are one block, so one call frees both.
  LocalFree(wide);
  return args;
}
