/*
 * Builds the process's serial platform on first call; the router comes last, after the two
 * backends it takes.
 */
#include "ports/default_platform.h"
#include "net/network_serial_platform.h"
#include "ports/routing_serial_platform.h"
#include "serial/serial_platform_posix.h"

SerialPlatform& DefaultSerialPlatform() {
  static PosixSerialPlatform local;
  static NetworkSerialPlatform network;
  static RoutingSerialPlatform platform(local, network);
  return platform;
}
