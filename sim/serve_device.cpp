/*
 * Opens and configures the named port, announces it on stdout, then runs one server over it until
 * a stop signal, a hangup fault or a lost line ends the run.
 */
#include <iostream>

#include "ports/default_platform.h"
#include "platform/stop_signals.h"
#include "serial/comm.h"
#include "ports/port_failure.h"
#include "sim/port_line.h"
#include "sim/serve.h"

int ServeDevice(const ServeSettings& settings, Switcher& switcher, const SimOptions& options) {
  TAVO_WindowsComm port{DefaultSerialPlatform()};
  if (!port.Open(settings.device) || !ApplyLineSettings(port)) {
    std::cerr << "m2100-sim: cannot serve " << settings.device << ": "
              << DescribePortFailure(port.Platform(), settings.device, port.m_dwLastError) << "\n";
    return EXIT_FAILED;
  }
  // Printed once the port is ready, and flushed by endl so that a reader on a pipe sees it before
  // serving starts.
  std::cout << settings.device << std::endl;
  PortLine line(port);
  SimServer server(line, switcher, options, TraceStream(settings));
  const SimServer::End end = server.Run([] { return StopSignal() != 0; });
  if (end == SimServer::End::HungUp) {
    std::cerr << "m2100-sim: hung up the line after " << server.Requests() << " requests\n";
  } else if (end == SimServer::End::LineLost) {
    std::cerr << "m2100-sim: the line failed: " << port.Platform().ErrorText(port.Platform().LastError()) << "\n";
  }
  port.Close();
  // A hangup fault exits 0, as a stop signal does.
  return end == SimServer::End::LineLost ? EXIT_FAILED : 0;
}
