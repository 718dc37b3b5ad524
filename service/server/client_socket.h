// Keeps watch on a client's connection, which differs by system: a client
// gone without a word (powered off, its network lost) would otherwise hold
// its place among the clients for as long as nothing is sent to it, and a
// subscriber or a WebSocket client may legitimately send nothing for hours.
// The system's keep-alive probes find such a peer within about a minute
// (two on Windows, whose number of probes is its own), and on Linux output
// the peer does not take for a minute, unacknowledged or left unsent for a
// closed window (a client that stopped reading), ends the connection too.
#pragma once

#include <cstdint>

// How long a connection may be silent before the first probe, and between
// probes; the peer is given up after kKeepAliveProbes unanswered ones.
constexpr int kKeepAliveIdleSeconds = 30;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 3;

// Sets the options on a connected socket; failures leave the connection as
// it was (watched by the idle time-outs alone).
void WatchClientConnection(std::uintptr_t socket);
