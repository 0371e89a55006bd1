// A request to stop, made when the program is asked to end (a signal, or the end of the desktop
// session; ProcessSignals.h). A run in progress heeds it within a few thousand sub-steps, also in
// the middle of a refinement trial: it then ends at once with RunStopped, which is not an error
// and is never shown in the window. The request may be made from a signal handler.
//
// The window also has a run look, now and then, for a reason of its own to stop (the user pressed
// Escape): it installs a look (StopLook) and asks for it from another thread (AskForStopLook); the
// run makes the look at its next check, where it may end the run with RunStopped as well.
#pragma once

#include <atomic>

#include "runtime/Errors.h"

namespace phugoid {

namespace stopRequest {
// Set by a request to stop and by a request for a look: the one flag that a run checks often.
inline std::atomic<bool> attention{false};
inline std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets them");
}  // namespace stopRequest

// Safe in a signal handler.
inline void RequestStop()
{
    stopRequest::requested.store(true);
    stopRequest::attention.store(true);
}
inline void WithdrawStopRequest() { stopRequest::requested.store(false); }
inline bool StopRequested() { return stopRequest::requested.load(std::memory_order_relaxed); }

// Raised by a run that heeds the request.
class RunStopped : public Exception {
public:
    RunStopped() : Exception("The run was stopped") {}
};

// While one is alive, a run's checks call `look` when a look was asked for; `look` may raise
// RunStopped. Only one at a time.
class StopLook {
public:
    explicit StopLook(void (*look)());
    ~StopLook();
    StopLook(const StopLook&) = delete;
    StopLook& operator=(const StopLook&) = delete;
};

// Asks the run in progress to make its look at its next check; from any thread.
inline void AskForStopLook() { stopRequest::attention.store(true, std::memory_order_relaxed); }

// A thread that helps a run: while one lives on a thread, that thread's checks raise RunStopped
// on a request to stop and once the run has given up its help (`abandoned` set by AbandonHelp).
// They make no looks and leave the flag of attention to the run's own thread, whose looks they are.
class HelpingThread {
public:
    explicit HelpingThread(const std::atomic<bool>& abandoned);
    ~HelpingThread();
    HelpingThread(const HelpingThread&) = delete;
    HelpingThread& operator=(const HelpingThread&) = delete;
};

// Has the helping threads' next checks end their work: from the run's own thread.
inline void AbandonHelp(std::atomic<bool>& abandoned)
{
    abandoned.store(true);
    stopRequest::attention.store(true);
}

// The rare path of HeedStopRequest: a stop requested, or a look asked for.
void HeedAttention();

inline void HeedStopRequest()
{
    if (stopRequest::attention.load(std::memory_order_relaxed)) [[unlikely]]
        HeedAttention();
}

}  // namespace phugoid
