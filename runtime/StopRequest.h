// Requests to stop. The process is asked to end by a signal or by the end of the desktop session
// (ProcessSignals.h): RequestStop, safe in a signal handler, marks that for everything the program
// does. A run in progress has a stop of its own, RunStop, made for that run: its own thread heeds
// the process's request every few thousand sub-steps, as well as the looks that the window asks
// for (to see whether Escape was pressed), and a stop then reaches every thread of the run through
// the run's std::stop_source. The run ends with RunStopped, which is not an error and is never
// shown in the window.
#pragma once

#include <atomic>
#include <stop_token>

#include "runtime/Errors.h"

namespace phugoid {

namespace stopRequest {
inline std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
}  // namespace stopRequest

// Safe in a signal handler.
inline void RequestStop() { stopRequest::requested.store(true); }
inline void WithdrawStopRequest() { stopRequest::requested.store(false); }
inline bool StopRequested() { return stopRequest::requested.load(std::memory_order_relaxed); }

// Raised by a run that heeds a stop.
class RunStopped : public Exception {
public:
    RunStopped() : Exception("The run was stopped") {}
};

// For long work that is not a run (the rows of a chart's CSV, say): RunStopped once the process
// is asked to end.
inline void HeedStopRequest()
{
    if (StopRequested()) [[unlikely]]
        throw RunStopped();
}

// The stop of one run. The run's own thread heeds it often (Heed); the run's other threads see it
// through Token. A look, when the run has one, is made on the run's thread when another thread
// asks for it; it may raise RunStopped, which stops the run on every thread.
class RunStop {
public:
    using Look = void (*)();

    RunStop() = default;
    explicit RunStop(Look look) : look(look) {}
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // From any thread: the run's thread makes its look at its next check.
    void AskForLook() { lookAsked.store(true, std::memory_order_relaxed); }

    // On the run's thread, as often as every few thousand sub-steps: raises RunStopped, with the
    // run stopped on every thread, when the process is asked to end or the look says so.
    void Heed()
    {
        if (lookAsked.load(std::memory_order_relaxed) || StopRequested()) [[unlikely]]
            HeedRarely();
    }

    // Stops the run on every thread and raises RunStopped: from the run's thread.
    [[noreturn]] void Stop();

    // What the run's other threads heed.
    std::stop_token Token() const { return source.get_token(); }

private:
    void HeedRarely();

    Look look = nullptr;
    std::atomic<bool> lookAsked{false};
    std::stop_source source;
};

}  // namespace phugoid
