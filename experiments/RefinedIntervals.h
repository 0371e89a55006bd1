// The refined intervals of a run, one after another: the first from the run's start, each next
// one from where the one before ended (NextStart), as long as the run's clock says that another
// interval follows.
//
// With two threads, once the second thread works (SecondThread.h: from the first walk offered to
// it), each interval's refinement begins before the points of the interval before are made
// (Refinement::Begin): its first trials, and the walks that it offers to the second thread, which
// walks them while the run's thread makes the points. The Euler run lends it the sums of the
// oscillation's period as well (WorkingSecondThread), which each thread makes a part of.
// Everything else, the trials, the points and the errors, stays on the run's thread, in the order
// of one thread: the results are the same bits.
#pragma once

#include <chrono>
#include <optional>

#include "experiments/Refinement.h"
#include "experiments/RunSteps.h"
#include "experiments/SecondThread.h"

namespace phugoid {

class RefinedIntervals {
public:
    // `model` holds the run's a and dt; `params`, `limits`, `stop` and `clock` (the run's) outlive
    // this object.
    RefinedIntervals(ModelState& model, Method method, const ExperimentParams& params,
                     const RunLimits& limits, RunStop& stop, const IntervalClock& clock,
                     const KnownState& start);

    // The next interval, refined, with the changes to the model state and the error of
    // Refinement::Refine. Its spans stay valid until the next call.
    RefinedInterval Next();

    // The second thread, where it works now, to lend work to while the points are made.
    SecondThread* WorkingSecondThread() { return second && second->Working() ? &*second : nullptr; }

private:
    const Method method;
    const ExperimentParams& params;
    const IntervalClock& clock;
    std::optional<SecondThread> second;
    NoSharing alone;
    Refinement refinement;
    KnownState start;
    // The time that the run's thread takes for the points of a sub-step, and the plotting pass in
    // progress, for what the second thread is offered meanwhile.
    double secondsPerPoint = 0;
    std::int32_t pointsMade = 0;
    std::chrono::steady_clock::time_point pointsStarted;
};

}  // namespace phugoid
