// m2100ctl: the console's command-line client.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "cli/offline_commands.h"

int main(int argc, char** argv) {
  CLI::App app{"m2100ctl: command-line client of the M2100 switcher console"};
  app.set_help_all_flag("--help-all", "Show the help of every subcommand");
  app.footer(
      "Examples:\n"
      "  m2100ctl frame set-crosspoint 1 5   -> 02 87 01 85 06 00 01 05 00 E7\n"
      "  m2100ctl decode 02 85 03 83 51 01 00 A3\n");

  std::vector<std::string> frameWords;
  auto* frame = app.add_subcommand("frame", "Print a request frame in hex, e.g. 'frame set-crosspoint 1 5'");
  frame->add_option("words", frameWords, "REQUEST [ARG...]");
  frame->footer("Requests (numbers decimal or 0x hex, 0 to 255):\n" + FrameRequestList());

  std::vector<std::string> decodeWords;
  auto* decode = app.add_subcommand("decode", "Decode received bytes, e.g. 'decode 02 85 03 83 51 01 00 A3'");
  decode->add_option("bytes", decodeWords, "HEX bytes, as several words or one word with blanks");

  app.require_subcommand(1);
  for (auto* sub : {frame, decode}) sub->positionals_at_end()->allow_extras(false);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "m2100ctl: " << e.what() << "\n";
    return EXIT_USAGE;
  }

  if (frame->parsed()) return RunFrameCommand(frameWords, std::cout, std::cerr);
  return RunDecodeCommand(decodeWords, std::cout, std::cerr);
}
