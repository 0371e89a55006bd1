// The pieces that the Euler and the Runge–Kutta runs share around the refinement: the checks of
// the inputs, where an interval starts, the replay of its accepted coarse run, the flight path,
// the points of the plotting pass and the clock that moves from interval to interval.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/Integrators.h"
#include "experiments/ExperimentParams.h"
#include "experiments/Refinement.h"
#include "experiments/RunOutputs.h"

namespace phugoid {

// Where the interval after `interval` starts: where its coarse run ended for Euler, its fine run
// for Runge–Kutta.
inline const KnownState& NextStart(Method method, const RefinedInterval& interval)
{
    return method == Method::Euler ? interval.coarse : interval.fine;
}

// One sub-step of the plotting pass: the next end state, from the accepted coarse run's record when
// there is one, or integrated again from the start of the sub-step, with the same bits.
inline KnownState NextSubStep(const ModelState& model, Method method,
                              const RefinedInterval& interval, std::int32_t i,
                              const KnownState& start)
{
    if (!interval.coarseSubSteps.empty()) [[likely]]
        return interval.coarseSubSteps[static_cast<std::size_t>(i - 1)];
    const std::int32_t N1 = interval.N1;
    return KnownState::Of(method == Method::Euler ? EulerStep(model, start, N1)
                                                  : RungeKuttaStep(model, start, N1));
}

// The horizontal distance and the height of the flight path, summed sub-step by sub-step.
struct FlightPath {
    Real X = 0;
    Real H = 100;

    void Advance(const KnownState& end, Real dt, const SubStepDivisor<Real>& N1)
    {
        X = X + Abs(((end.trig.cos * end.Y) * dt) / N1);
        H = H + ((end.trig.sin * end.Y) * dt) / N1;
    }
};

// The points of a plotting pass, handed to the outputs a block of sub-steps at a time. The outputs
// get the same points in the same order, and a run ends at the same point with the same model
// state, as if each sub-step's points were appended as it is made: Pass hands over what is held
// before any error of the pass leaves it, and a point that the outputs cannot take fails after
// the points before it, with model.stepIndex at its sub-step.
class PlottedPoints {
public:
    PlottedPoints(RunOutputs& outputs, const MethodSeries& series, ModelState& model)
        : outputs(outputs), series(series), model(model)
    {}
    PlottedPoints(const PlottedPoints&) = delete;
    PlottedPoints& operator=(const PlottedPoints&) = delete;

    // Runs a plotting pass that adds points, and hands over what it leaves, also when it fails.
    template <class Body>
    void Pass(Body&& pass)
    {
        try {
            pass();
        } catch (...) {
            HandOver();
            throw;
        }
        HandOver();
    }

    // The four points of sub-step model.stepIndex.
    void Add(Real tp, const KnownState& end, const FlightPath& path);

private:
    void HandOver();

    static constexpr std::size_t blockLength = 256;

    RunOutputs& outputs;
    MethodSeries series;
    ModelState& model;
    std::array<SubStepPoints, blockLength> block;
    std::array<std::int32_t, blockLength> stepIndex;  // model.stepIndex of each
    std::size_t held = 0;
};

// The start time of the current interval and the step total. Time is accumulated by repeated
// addition, not computed as a multiple of dt.
class IntervalClock {
public:
    Real t = 0;
    std::int32_t stepTotal = 0;

    // Ends an interval of N1 walked sub-steps: moves the time on, reports the progress percent and
    // adds N1 to the step total. True while another interval follows.
    bool EndInterval(const ExperimentParams& params, std::int32_t N1, RunOutputs& outputs);

    // Whether another interval follows the current one, as EndInterval will say, without a fault:
    // where its sum overflows, EndInterval raises the error.
    bool AnotherFollows(const ExperimentParams& params) const
    {
        return t.LongDouble() + params.dt.LongDouble() <= params.Tmax.LongDouble();
    }

    ExperimentResult Result(const ExperimentParams& params) const
    {
        return {params.Tmax / stepTotal, stepTotal};
    }

    // The time t after `intervals` intervals of length dt > 0: the bits that as many additions
    // of dt give, found without making them all. A run has more than k intervals exactly when
    // TimeAfter(dt, k) ≤ Tmax.
    static long double TimeAfter(long double dt, std::int64_t intervals);
};

// The state of a run, set up afresh by every run.
struct RunState {
    IntervalClock clock;
    Real tp;  // time of the latest plotted sub-step
    FlightPath path;
    KnownState current;  // the state at the start of the interval, in a pass of the sub-step
    // The smallest |Y| of the interval's plotting pass so far.
    long double slowest = std::numeric_limits<long double>::infinity();

    // Ends the interval whose plotting pass, where `passed`, made the flight path and `slowest`:
    // moves the clock on (IntervalClock::EndInterval) and reports the interval's end. True while
    // another interval follows.
    bool EndInterval(const ExperimentParams& params, const RefinedInterval& interval,
                     RunOutputs& outputs, bool passed);
};

// Starts a run: refuses the inputs that CheckRunInputs refuses, before anything happens; then
// stores a and dt in the model state.
RunState StartRun(ModelState& model, const ExperimentParams& params, Method method);

}  // namespace phugoid
