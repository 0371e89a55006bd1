// A request to end the program, which a run in progress heeds at its next refinement trial: it
// then ends at once with RunStopped, which is not an error and is never shown. The request may be
// made from a signal handler.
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

}  // namespace phugoid
