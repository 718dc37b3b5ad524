// On POSIX the server's own signal set catches the stops: nothing to watch.
#include "service/stop_signal_watch.h"

struct StopSignalWatch::Impl {};

StopSignalWatch::StopSignalWatch(std::function<void()>) {}

StopSignalWatch::~StopSignalWatch() = default;
