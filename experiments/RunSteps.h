// The pieces that the Euler and the Runge–Kutta runs share: the checks of the inputs, the
// refinement of one interval, the flight path, the points of one sub-step and the clock that
// moves from interval to interval.
#pragma once

#include <cstdint>

#include "core/Integrators.h"
#include "experiments/ExperimentParams.h"
#include "experiments/RunOutputs.h"

namespace phugoid {

// The finest sub-step count that a refinement tries: doubling it once more would leave the
// 32-bit range.
inline constexpr std::int32_t finestSubStepCount = 1 << 30;

struct RefinedInterval {
    std::int32_t N1;      // the coarser count of the accepted trial
    SpeedAndAngle coarse;  // the end state after N1 sub-steps
    SpeedAndAngle fine;    // the end state after 2·N1 sub-steps
};

// Doubles the sub-step count from 1 until two successive counts agree within Emax (for
// Runge–Kutta after dividing their difference by 15). Every trial runs both counts afresh from the
// start state through the model state, which holds the fine result afterwards. A trial whose fine
// count reaches finestCount without agreement raises "Emax not reached with <finestCount>
// sub-steps".
RefinedInterval RefineInterval(Method method, SpeedAndAngle start, Real Emax,
                               std::int32_t finestCount = finestSubStepCount);

// The horizontal distance and the height of the flight path, summed sub-step by sub-step.
struct FlightPath {
    Real X = 0;
    Real H = 100;

    void Advance(SpeedAndAngle end, Real dt, std::int32_t N1)
    {
        X = X + Abs(((Cos(end.Q) * end.Y) * dt) / N1);
        H = H + ((Sin(end.Q) * end.Y) * dt) / N1;
    }
};

// The four points of one walked sub-step, in the order of the charts.
inline void AppendPoints(RunOutputs& outputs, const MethodSeries& series, Real tp,
                         SpeedAndAngle end, const FlightPath& path)
{
    outputs.AppendPoint(series.speed, tp, end.Y);
    outputs.AppendPoint(series.angle, tp, end.Q);
    outputs.AppendPoint(series.phase, end.Q, end.Y);
    outputs.AppendPoint(series.flightPath, path.X, path.H);
}

// The start time of the current interval and the step total. Time is accumulated by repeated
// addition, not computed as a multiple of dt.
class IntervalClock {
public:
    Real t = 0;
    std::int32_t stepTotal = 0;

    // Ends an interval of N1 walked sub-steps: moves the time on, reports the progress percent and
    // adds N1 to the step total. True while another interval follows.
    bool EndInterval(const ExperimentParams& params, std::int32_t N1, RunOutputs& outputs);

    ExperimentResult Result(const ExperimentParams& params) const
    {
        return {params.Tmax / stepTotal, stepTotal};
    }
};

// The state of a run, set up afresh by every run.
struct RunState {
    IntervalClock clock;
    Real tp;                // time of the latest plotted sub-step
    FlightPath path;
    SpeedAndAngle current;  // the state at the start of the interval, in a pass of the sub-step
};

// Starts a run: refuses inputs with which it would not end (dt ≤ 0, Emax ≤ 0, and for Euler f
// above the 10000 sums the analysis holds) before anything happens, then stores a and dt in the
// model state.
RunState StartRun(const ExperimentParams& params, Method method);

}  // namespace phugoid
