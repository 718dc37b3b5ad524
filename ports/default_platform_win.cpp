/*
 * Sets up the Win32 and network backends once, then the router over them, which later calls return
 * again.
 */
#include "ports/default_platform.h"
#include "net/network_serial_platform.h"
#include "ports/routing_serial_platform.h"
#include "serial/serial_platform_win.h"

SerialPlatform& DefaultSerialPlatform() {
  static Win32SerialPlatform local;
  static NetworkSerialPlatform network;
  static RoutingSerialPlatform platform(local, network);
  return platform;
}
