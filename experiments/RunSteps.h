// What every run does around the walks of its intervals, whatever its method: its start
// (StartRun), the clock that moves from interval to interval, where an interval starts, and the
// interval's plotting pass (PlottingPass) with the replay of its accepted coarse run, the flight
// path, its smallest speed and its points, handed to the outputs in blocks.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "core/ExperimentParams.h"
#include "core/Integrators.h"
#include "experiments/Refinement.h"
#include "experiments/RunOutputs.h"

namespace phugoid {

// Where the interval after `interval` starts: where its coarse run ended, or its fine run, as the
// method continues.
inline const KnownState& NextStart(Method method, const RefinedInterval& interval)
{
    switch (TraitsOf(method).continuesFrom) {
    case Continuation::Coarse: return interval.coarse;
    case Continuation::Fine: return interval.fine;
    }
    __builtin_unreachable();
}

// One sub-step of the plotting pass: the next end state, from the accepted coarse run's record when
// there is one, or integrated from the start of the sub-step, with the same bits.
inline KnownState NextSubStep(const ModelState& model, Method method,
                              const RefinedInterval& interval, std::int32_t i,
                              const KnownState& start, const SubStepDivisor<Real>& N1)
{
    if (!interval.coarseSubSteps.empty()) [[likely]]
        return interval.coarseSubSteps[static_cast<std::size_t>(i - 1)];
    return KnownState::Of(MethodStep<Real>(model, method, start, N1));
}

// The horizontal distance and the height of the flight path, summed sub-step by sub-step.
struct FlightPath {
    Real X = 0;
    Real H = 100;

    // After a sub-step of dt ÷ N1.
    void Advance(const KnownState& end, Real dt, const SubStepDivisor<Real>& N1)
    {
        X = X + Abs(((end.trig.cos * end.Y) * dt) / N1);
        H = H + ((end.trig.sin * end.Y) * dt) / N1;
    }
    // After a step of its own length h.
    void Advance(const KnownState& end, Real h)
    {
        X = X + Abs((end.trig.cos * end.Y) * h);
        H = H + (end.trig.sin * end.Y) * h;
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
    // The smallest |Y| over the interval's sub-steps seen so far, and whether all were seen.
    long double slowest = std::numeric_limits<long double>::infinity();
    bool everySpeedSeen = false;
    // The evaluations of the right-hand sides that the method made so far (RhsEvaluations).
    std::int64_t evaluations = 0;

    void SeeSpeed(const KnownState& end)
    {
        slowest = std::min(slowest, std::fabs(end.Y.LongDouble()));
    }
    // The speeds of all the interval's sub-steps, in a record; none where it is empty.
    void SeeSpeeds(std::span<const KnownState> subSteps)
    {
        for (const KnownState& subStep : subSteps)
            SeeSpeed(subStep);
        everySpeedSeen = !subSteps.empty();
    }

    // Ends the interval of N1 sub-steps whose last one ended at `end`: moves the clock on
    // (IntervalClock::EndInterval) and reports the interval's end, with the flight path where a
    // plotting pass made it (`passed`) and the smallest speed where every one was seen. True while
    // another interval follows.
    bool EndInterval(const ExperimentParams& params, std::int32_t N1, const KnownState& end,
                     RunOutputs& outputs, bool passed);

    ExperimentResult Result(const ExperimentParams& params) const
    {
        return {params.Tmax / clock.stepTotal, clock.stepTotal, evaluations};
    }
};

// Starts a run: refuses the inputs that CheckRunInputs (Experiment.h) refuses, before anything
// happens; then stores a and dt in the model state. A method with a start of its own makes its
// evaluations there.
RunState StartRun(ModelState& model, const ExperimentParams& params, Method method);

// The plotting pass of an interval: it retraces the interval's accepted coarse run sub-step by
// sub-step from run.current (or, without a record, integrates it), model.stepIndex the number of
// the sub-step, and for each one calls observe(start, end, i, N1) (the oscillation's analysis),
// sums the flight path and sees the speed, moves the plotted time on and, where plot() says so at
// that moment, adds its points. Returns where it ended.
template <class Observe, class Plot>
KnownState PlottingPass(RunState& run, ModelState& model, Method method,
                        const RefinedInterval& interval, Real dt, RunStop& stop,
                        PlottedPoints& points, Observe&& observe, Plot&& plot)
{
    const std::int32_t N1 = interval.N1;
    const SubStepDivisor<Real> perSubStep(N1);
    KnownState start = run.current;
    points.Pass([&] {
        for (std::int32_t i = 1; i <= N1; ++i) {
            stop.Heed();
            model.stepIndex = i;
            const KnownState end = NextSubStep(model, method, interval, i, start, perSubStep);
            observe(start, end, i, perSubStep);
            run.path.Advance(end, dt, perSubStep);
            run.SeeSpeed(end);
            start = end;
            run.tp = run.tp + dt / perSubStep;
            if (plot())
                points.Add(run.tp, end, run.path);
        }
    });
    run.everySpeedSeen = true;
    // The pass that feeds the analysis keeps the number of its sub-step in stepIndex as a loop
    // keeps its counter, so that it ends at N1: the analysis is handed that number. The others
    // count stepIndex on after each of their sub-steps, as their integrators do, so that it ends
    // at N1 + 1.
    if (!TraitsOf(method).measuresOscillation)
        model.stepIndex = N1 + 1;
    return start;
}

}  // namespace phugoid
