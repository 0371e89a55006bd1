// The pieces that the Euler and the Runge–Kutta runs share: the checks of the inputs, the
// refinement of one interval, the replay of its accepted coarse run, the flight path, the points
// of one sub-step and the clock that moves from interval to interval.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/Integrators.h"
#include "experiments/ExperimentParams.h"
#include "experiments/RunOutputs.h"

namespace phugoid {

struct RefinedInterval {
    std::int32_t N1;    // the coarser count of the accepted trial
    KnownState coarse;  // the end state after N1 sub-steps
    KnownState fine;    // the end state after 2·N1 sub-steps
    // The end state of every sub-step of the coarse run, in order; empty when it was too long to
    // keep.
    std::span<const KnownState> coarseSubSteps;
};

// A record of sub-steps whose memory outlives the run: it is taken from a store that the process
// keeps and given back at its end, so that its pages are touched by the first long interval of
// the first run that needs them, not again by every run.
class SubStepRecord {
public:
    SubStepRecord();
    ~SubStepRecord();
    SubStepRecord(const SubStepRecord&) = delete;
    SubStepRecord& operator=(const SubStepRecord&) = delete;

    std::vector<KnownState>* operator->() { return &subSteps; }
    std::vector<KnownState>& operator*() { return subSteps; }
    // Exchanges the memory, which stays where it is: spans into either stay valid.
    friend void swap(SubStepRecord& a, SubStepRecord& b) { a.subSteps.swap(b.subSteps); }

private:
    std::vector<KnownState> subSteps;
};

// Doubles the sub-step count from 1 until two successive counts agree within Emax (for
// Runge–Kutta after dividing their difference by 15). The trials compare the counts (1, 2),
// (2, 4), …: the coarse run of a trial is the fine run of the trial before, from the same start,
// so it is taken over rather than integrated again. Afterwards the model state holds the fine
// result, as if both counts of every trial had run through it. A trial whose fine count reaches
// finestCount without agreement raises "Emax not reached with <finestCount> sub-steps". A
// request to stop (runtime/StopRequest.h) ends the refinement before its next trial, or within a
// few thousand sub-steps of a long one. The model state is the run's.
class Refinement {
public:
    Refinement(ModelState& model, Method method, const RunLimits& limits)
        : model(model), method(method), limits(limits)
    {}

    // The spans in the result stay valid until the next call.
    RefinedInterval Refine(const KnownState& start, Real Emax);

    // Gives the record that the last result's coarse run lies in to `other`, whose own record the
    // refinement takes in its place: the result's span then stays valid as long as `other` does.
    void HandOverCoarseRun(SubStepRecord& other) { swap(coarseRun, other); }

private:
    // Nothing when Number is UncheckedReal and a fault was flagged.
    template <class Number>
    std::optional<RefinedInterval> RefineWith(const KnownState& start, Real Emax);

    ModelState& model;
    Method method;
    RunLimits limits;
    SubStepRecord coarseRun;
    SubStepRecord fineRun;
};

// One sub-step of the plotting pass: the next end state, from the accepted coarse run's record when
// there is one, or integrated again from the start of the sub-step, with the same bits.
KnownState NextSubStep(const ModelState& model, Method method, const RefinedInterval& interval,
                       std::int32_t i, const KnownState& start);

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

// The four points of one walked sub-step, in the order of the charts.
inline void AppendPoints(RunOutputs& outputs, const MethodSeries& series, Real tp,
                         const KnownState& end, const FlightPath& path)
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
};

// Starts a run: refuses the inputs that CheckRunInputs refuses, before anything happens; then
// stores a and dt in the model state.
RunState StartRun(ModelState& model, const ExperimentParams& params, Method method);

}  // namespace phugoid
