// How both programs take the signals that the system sends them. A write that meets a closed
// pipe or the file-size limit fails where it is made (EPIPE, EFBIG) and is reported as any failed
// write, so SIGPIPE and SIGXFSZ are ignored. SIGTERM, SIGINT and SIGHUP ask the program to end:
// they request a stop (StopRequest.h), and the program writes out its files before it ends. A
// stop signal also breaks off a call that waits (an open of a FIFO that nobody reads, a write to a
// full pipe): the call fails with EINTR instead of starting again, and the caller, finding a stop
// requested, gives up on it.
#pragma once

#include <csignal>

namespace phugoid {

inline constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// SIGPIPE and SIGXFSZ no longer end the program.
void IgnoreWriteSignals();

// From now on a stop signal requests a stop, is remembered (ReceivedStopSignal) and then calls
// `alsoInHandler`, when given, inside the signal handler: only async-signal-safe calls may be
// made there. The stop signals are unblocked, so that one sent while they were blocked (before
// the program was ready for it) arrives now.
void HandleStopSignals(void (*alsoInHandler)() = nullptr);

// The stop signals' default handling again.
void DefaultStopSignals();

// The stop signal received last, or 0.
int ReceivedStopSignal();

}  // namespace phugoid
