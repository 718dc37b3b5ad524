// The line a program opens by name: COM entries and names resolved once,
// here, then network lines to the network backend and everything else to
// this system's serial backend, which opens the device it is given.
#pragma once

#include "serial/serial_platform.h"

// The backend this build runs on.
SerialPlatform& DefaultSerialPlatform();
