// On POSIX the server's own signal set catches the stops: nothing to watch.
#include "service/stop_signal_watch.h"

#include <csignal>

std::vector<int> ServerStopSignals() { return {SIGINT, SIGTERM}; }

struct StopWatch::Impl {};

StopWatch::StopWatch(std::function<void()>) {}

StopWatch::~StopWatch() = default;
