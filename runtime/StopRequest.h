// A request to stop, made when the program is asked to end (a signal, or the end of the desktop
// session; ProcessSignals.h). A run in progress heeds it within a few thousand sub-steps, also in
// the middle of a refinement trial: it then ends at once with RunStopped, which is not an error
// and is never shown in the window. The request may be made from a signal handler.
#pragma once

#include <atomic>

#include "runtime/Errors.h"

namespace phugoid {

namespace stopRequest {
inline std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
}  // namespace stopRequest

inline void RequestStop() { stopRequest::requested.store(true, std::memory_order_relaxed); }
inline void WithdrawStopRequest()
{
    stopRequest::requested.store(false, std::memory_order_relaxed);
}
inline bool StopRequested() { return stopRequest::requested.load(std::memory_order_relaxed); }

// Raised by a run that heeds the request.
class RunStopped : public Exception {
public:
    RunStopped() : Exception("The run was stopped") {}
};

inline void HeedStopRequest()
{
    if (StopRequested()) [[unlikely]]
        throw RunStopped();
}

}  // namespace phugoid
