// POSIX: no service manager of this kind. systemd runs m2100d as it is,
// stopped by SIGTERM (packaging/linux: the unit m2100d@PORT).
#include <iostream>
#include <string>

#include "platform/exit_status.h"
#include "service/system_service.h"

int RunProgramOrService(int argc, char** argv, int (*run)(int, char**)) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    for (const char* option : {"--install-service", "--remove-service", "--service"}) {
      if (word == option || word.rfind(std::string(option) + "=", 0) == 0) {
        std::cerr << "m2100d: " << option
                  << ": Windows services are not on this system; here systemd runs m2100d as the unit "
                     "m2100d@PORT (see README)\n";
        return EXIT_USAGE;
      }
    }
  }
  return run(argc, argv);
}

void AddSystemServiceOptions(CLI::App&) {}
