/*
 * Hands out a run's intervals one by one, each refined from where the last ended, and begins the
 * next early when a second thread can share its walks.
 */
#include "experiments/RefinedIntervals.h"

#include <algorithm>
#include <chrono>

namespace phugoid {

// Refinement keeps a reference to second's thread or to alone, so both must stay declared before
// it.
RefinedIntervals::RefinedIntervals(ModelState& model, Method method, const ExperimentParams& params,
                                   const RunLimits& limits, RunStop& stop,
                                   const IntervalClock& clock, const KnownState& start)
    : method(method),
      params(params),
      clock(clock),
      second(limits.threads >= 2 ? std::make_optional<SecondThread>(model, method, limits, stop)
                                 : std::nullopt),
      refinement(model, method, limits, stop, second ? static_cast<WalkSharing&>(*second) : alone),
      start(start)
{}

RefinedInterval RefinedIntervals::Next()
{
    using Clock = std::chrono::steady_clock;
    // Nonzero only if the last call began an interval ahead: 0.01 s over 500 sub-steps gives
    // 0.00002 s each.
    if (pointsMade)
        secondsPerPoint =
            std::chrono::duration<double>(Clock::now() - pointsStarted).count() / pointsMade;
    const RefinedInterval interval = refinement.Refine(start, params.Emax);
    start = NextStart(method, interval);
    pointsMade = 0;
    if (second && second->Working() && clock.AnotherFollows(params)) {
        refinement.Begin(start, params.Emax, secondsPerPoint * interval.N1);
        pointsMade = interval.N1;
        // Taken after Begin, so that its trials don't count as time for the points.
        pointsStarted = Clock::now();
    }
    return interval;
}

}  // namespace phugoid
