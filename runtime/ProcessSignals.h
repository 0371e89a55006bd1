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

// While one lives, the stop signals are blocked on this thread, and a thread started meanwhile
// keeps them blocked for good: such a helping thread never takes a stop signal, which so goes to
// the thread that may wait in a call that it must break off.
class StopSignalsHeldBack {
public:
    StopSignalsHeldBack()
    {
        sigset_t stops;  // not "signals", which Qt's headers take for a word of their own
        sigemptyset(&stops);
        for (int signal : stopSignals)
            sigaddset(&stops, signal);
        pthread_sigmask(SIG_BLOCK, &stops, &before);
    }
    ~StopSignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    StopSignalsHeldBack(const StopSignalsHeldBack&) = delete;
    StopSignalsHeldBack& operator=(const StopSignalsHeldBack&) = delete;

private:
    sigset_t before;
};

}  // namespace phugoid
