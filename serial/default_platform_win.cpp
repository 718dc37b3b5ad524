/*
 * Hands out one Win32 platform object, built on the first call.
 */
#include "serial/serial_platform_win.h"

SerialPlatform& DefaultSerialPlatform() {
  static Win32SerialPlatform platform;
  return platform;
}
