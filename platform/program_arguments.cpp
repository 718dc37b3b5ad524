#include "platform/program_arguments.h"

void UseUtf8Arguments(int& argc, char**& argv) {
  // Never destroyed: argv may be read until the very end of the program.
  static auto* texts = new std::vector<std::string>();
  static auto* pointers = new std::vector<char*>();
  *texts = ProgramArguments(argc, argv);
  pointers->clear();
  for (auto& text : *texts) pointers->push_back(text.data());
  pointers->push_back(nullptr);  // argv[argc] is null, as main's own
  argc = static_cast<int>(texts->size());
  argv = pointers->data();
}
