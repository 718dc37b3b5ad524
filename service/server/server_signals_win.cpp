/*
 * Returns an empty list, so SessionHost's constructor adds no signal.
 */
#include "service/server/server_signals.h"

std::vector<int> ServerStopSignals() { return {}; }
