/*
 * Refuses settings without a device, or with a link or TCP address, before handing over to the
 * device server.
 */
#include <iostream>

#include "sim/serve.h"

int Serve(const ServeSettings& settings, Switcher& switcher, const SimOptions& options) {
  if (settings.device.empty() || !settings.link.empty() || !settings.listenAt.empty()) {
    std::cerr << "m2100-sim: on Windows the simulator serves a COM port: --device COM<n>\n";
    return EXIT_USAGE;
  }
  return ServeDevice(settings, switcher, options);
}
