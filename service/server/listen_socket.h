// How a listening socket claims its port, which differs by system. On POSIX
// SO_REUSEADDR lets a restarted service bind while the last run's
// connections linger in TIME_WAIT; on Windows the same option would let
// another program bind the very port this one listens on, so there the
// port is claimed exclusively instead.
#pragma once

#include <cstdint>

// Sets the options on an open, not yet bound socket: 0, or the system's
// error code when it refused one.
int ClaimListeningPort(std::uintptr_t socket);
