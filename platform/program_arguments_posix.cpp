#include "platform/program_arguments.h"

// A POSIX program gets its arguments as the bytes given, UTF-8 in a UTF-8
// locale.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  return args;
}
