// Signals that stop a run of the client (SIGINT, SIGTERM, SIGHUP on POSIX):
// the signal is noted, the exchange in progress ends at its next port call,
// and the run closes the port as "Close Com" does before it exits.
#pragma once

// Installs the handlers; a blocking wait is then interrupted, not resumed.
void CatchStopSignals();

// The number of the first stop signal received, or 0.
int StopSignal();

// How many stops have come: a run that goes on after the first (to put a
// device back as it found it) stops at the next. A signal within 300 ms of
// the last one counted is the same stop told twice, and a hang-up after a
// stop does not count again.
int StopSignalCount();

// From now on the first `count` stop signals no longer end a wait: a run
// that works on after a stop (to put a device back as it found it) is
// ended only by a further one.
void HoldOffStops(int count);

// A write to a closed pipe or socket fails with an error the caller
// reports, rather than ending the program (SIGPIPE on POSIX). Called once
// at the start of every program.
void IgnoreBrokenPipe();

// Called when the run has closed the port and the log: a system that waits
// for the program to wrap up after a stop (a Windows console being closed)
// may end it now.
void StopSignalHandled();

// After a call failed with EINTR: whether to make it again. Not once a stop
// signal has come (beyond those held off), so that a stop ends what the run
// is waiting on.
bool RetryAfterInterrupt();
