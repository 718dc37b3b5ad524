// How the simulator serves its line, chosen by file: a pseudo-terminal,
// a TCP port or a device on POSIX; a device (a COM port) on Windows.
#pragma once

#include <iostream>
#include <ostream>
#include <string>

#include "sim/sim_server.h"

#include "platform/exit_status.h"

struct ServeSettings {
  std::string link;      // POSIX: a symbolic link to the pseudo-terminal
  std::string device;    // serve this device instead
  std::string listenAt;  // POSIX: serve raw TCP on [HOST:]PORT instead
  bool trace = false;
  // POSIX, --listen: a new client takes the line from one that has been
  // quiet this long (no request, no answer due): a client whose host
  // vanished never says it has gone, and would hold the line for ever.
  int takeOverAfterMs = 2000;
  // Every frame received and sent, and every byte that was no frame, goes
  // here instead of stderr when set (--frame-log): a test reads it whole.
  std::ostream* frameLog = nullptr;
};

// Where the frames are traced: the frame log, stderr with --trace, or nowhere.
inline std::ostream* TraceStream(const ServeSettings& settings) {
  if (settings.frameLog != nullptr) return settings.frameLog;
  return settings.trace ? &std::cerr : nullptr;
}

// Serves until a stop signal (or a hangup fault, or the line's loss);
// returns the exit status. The first line on stdout names what a console
// opens.
int Serve(const ServeSettings& settings, Switcher& switcher, const SimOptions& options);

// Serves a device through the console's own serial platform: any name the
// console opens (a local device, a COM port, a network line), at 38400 8N1.
int ServeDevice(const ServeSettings& settings, Switcher& switcher, const SimOptions& options);
