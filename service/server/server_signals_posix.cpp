/*
 * Lists the signals SessionHost's constructor adds to its signal set.
 */
#include "service/server/server_signals.h"

#include <csignal>

std::vector<int> ServerStopSignals() { return {SIGINT, SIGTERM}; }
