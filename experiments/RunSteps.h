// A run around its refinement, the same for the Euler and the Runge–Kutta run: the checks of its
// inputs and its start (StartRun), the clock that moves from interval to interval, where an
// interval starts, and the interval's plotting pass (PlottingPass) with the replay of its accepted
// coarse run, the flight path, its smallest speed and its points, handed to the outputs in
// blocks.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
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

// The plotting pass of an interval: it retraces the interval's accepted coarse run sub-step by
// sub-step from run.current, model.stepIndex the number of the sub-step, and for each one calls
// observe(start, end, i, N1) (the Euler run's analysis), sums the flight path and the smallest
// speed, moves the plotted time on and, where plot() says so at that moment, adds its points.
template <class Observe, class Plot>
void PlottingPass(RunState& run, ModelState& model, Method method, const RefinedInterval& interval,
                  Real dt, RunStop& stop, PlottedPoints& points, Observe&& observe, Plot&& plot)
{
    const std::int32_t N1 = interval.N1;
    const SubStepDivisor<Real> perSubStep(N1);
    points.Pass([&] {
        KnownState start = run.current;
        for (std::int32_t i = 1; i <= N1; ++i) {
            stop.Heed();
            model.stepIndex = i;
            const KnownState end = NextSubStep(model, method, interval, i, start);
            observe(start, end, i, perSubStep);
            run.path.Advance(end, dt, perSubStep);
            run.slowest = std::min(run.slowest, std::fabs(end.Y.LongDouble()));
            start = end;
            run.tp = run.tp + dt / perSubStep;
            if (plot())
                points.Add(run.tp, end, run.path);
        }
    });
    // The Euler pass keeps the number of its sub-step in stepIndex as a loop keeps its counter, so
    // that it ends at N1; the Runge–Kutta pass counts stepIndex on after each of its sub-steps, as
    // its integrator does, so that it ends at N1 + 1.
    if (method == Method::RungeKutta)
        model.stepIndex = N1 + 1;
}

}  // namespace phugoid
