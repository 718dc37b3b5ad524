// The programs' one way of reading their command line with CLI11 and of
// ending on what they cannot read: --help, --help-all and --version print
// and end with 0; a usage error is "PROGRAM: WHAT" on stderr and EXIT_USAGE.
// Header only, for the programs that link m2100_command_line (CLI11).
#pragma once

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <utility>

#include "platform/exit_status.h"

// Parses `args` (what CLI::App::parse takes: argc and argv, or the words in
// a vector) into `app`. Nothing when the program goes on; else the status
// to end with, the help, the version or the error already printed.
template <typename... Args>
std::optional<int> ParseCommandLine(CLI::App& app, const char* program, Args&&... args) {
  try {
    app.parse(std::forward<Args>(args)...);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << program << ": " << e.what() << "\n";
    return EXIT_USAGE;
  }
  return std::nullopt;
}
