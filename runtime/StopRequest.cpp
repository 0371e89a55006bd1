/*
 * Ends a run for all its threads by requesting a stop on the shared source before RunStopped
 * unwinds the run's own thread.
 */
#include "runtime/StopRequest.h"

namespace phugoid {

void RunStop::Stop()
{
    source.request_stop();
    throw RunStopped();
}

void RunStop::HeedRarely()
{
    if (StopRequested())
        Stop();
    // The exchange clears the flag before the look, so a look asked for meanwhile is made at the
    // next check.
    if (!lookAsked.exchange(false, std::memory_order_relaxed) || !look)
        return;
    try {
        look();
    } catch (const RunStopped&) {
        source.request_stop();
        throw;
    }
    // A request made during the look.
    if (StopRequested())
        Stop();
}

}  // namespace phugoid
