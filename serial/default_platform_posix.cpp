/*
 * Hands out one POSIX platform object, built on the first call.
 */
#include "serial/serial_platform_posix.h"

SerialPlatform& DefaultSerialPlatform() {
  static PosixSerialPlatform platform;
  return platform;
}
