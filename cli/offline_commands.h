// The client's protocol-calculator subcommands: they touch no port.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/exit_status.h"

// "frame REQUEST [ARG...]": prints the request frame in hex. On bad input
// writes one line naming the problem to err, nothing to out, returns EXIT_USAGE.
int RunFrameCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// "decode HEX...": decodes the bytes and prints kind, data and the count.
int RunDecodeCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// One line per request: its name and arguments, for --help.
std::string FrameRequestList();
