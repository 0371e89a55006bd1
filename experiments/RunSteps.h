// The pieces that the Euler and the Runge–Kutta runs share: the checks of the inputs, the
// refinement of one interval, the replay of its accepted coarse run, the flight path, the points
// of one sub-step and the clock that moves from interval to interval.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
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
// keeps when it is first used and given back at its end, so that its pages are touched by the
// first long interval of the first run that needs them, not again by every run. A record that is
// never used takes nothing from the store.
class SubStepRecord {
public:
    SubStepRecord() = default;
    ~SubStepRecord();
    SubStepRecord(const SubStepRecord&) = delete;
    SubStepRecord& operator=(const SubStepRecord&) = delete;

    SubSteps* operator->() { return &Used(); }
    SubSteps& operator*() { return Used(); }
    // Exchanges the memory, which stays where it is: spans into either stay valid.
    friend void swap(SubStepRecord& a, SubStepRecord& b)
    {
        a.subSteps.swap(b.subSteps);
        std::swap(a.taken, b.taken);
    }

private:
    SubSteps& Used()
    {
        if (!taken) [[unlikely]]
            Take();
        return subSteps;
    }
    void Take();

    SubSteps subSteps;
    bool taken = false;  // from the store, or found empty there
};

// Waits on `changed` until `ready()` holds, with `lock` held for each look at it, and heeds stop
// requests every 10 ms with the lock released: a thread that waits for another's work ends in a
// stop's time as well.
template <class Ready>
void WaitHeedingStops(std::unique_lock<std::mutex>& lock, std::condition_variable_any& changed,
                      Ready ready)
{
    while (!changed.wait_for(lock, std::chrono::milliseconds(10), ready)) {
        lock.unlock();
        HeedStopRequest();
        lock.lock();
    }
}

// One walk of an interval that a refinement on a second thread offers to the run's thread, which
// walks it while it would otherwise wait for the interval: `count` sub-steps from `start`,
// unchecked (a fault only flagged), its sub-steps kept when asked. The refinement takes it back
// when its trials reach it: walked, or to walk it itself when nobody took it up. All under the
// run's mutex; a change is announced on `changed`.
class SharedWalk {
public:
    SharedWalk(std::mutex& mutex, std::condition_variable_any& changed)
        : mutex(mutex), changed(changed)
    {}

    struct Walked {
        KnownState end;
        bool faulted;
    };

    // The refinement's side. Offer does nothing (false) while the run's thread still walks an
    // earlier offer. TakeBack gives the walk's end, with its sub-steps exchanged into `subSteps`
    // when kept, and waits (heeding stop requests) while the run's thread walks it; nothing when
    // the refinement is to walk it itself. Withdraw gives up an offer no longer needed.
    bool Offer(const KnownState& start, std::int32_t count, bool keep);
    std::optional<Walked> TakeBack(SubStepRecord* subSteps);
    void Withdraw();

    // The run's side, with the mutex held (by `lock`): whether an offer waits, and walking it on
    // a copy of `model` (its a and dt).
    bool Offered() const { return state == State::Offered; }
    void WalkOffered(std::unique_lock<std::mutex>& lock, const ModelState& model, Method method);

private:
    enum class State {
        Empty,
        Offered,
        Walking,
        Walked,
        Refused  // the run's thread gave up on it
    };

    std::mutex& mutex;
    std::condition_variable_any& changed;
    State state = State::Empty;
    bool wanted = false;  // while walking: the refinement still waits for it
    KnownState start;
    std::int32_t count = 0;
    bool keep = false;
    Walked walked;
    SubStepRecord subSteps;
};

// The first of `walks` whose offer waits to be walked, in their order; null for none. With the
// run's mutex held.
inline SharedWalk* FirstOffered(std::span<SharedWalk> walks)
{
    for (SharedWalk& walk : walks)
        if (walk.Offered())
            return &walk;
    return nullptr;
}

// How a refinement that shares its walks foresees the coarse count G of the trial that will agree,
// once the trial whose fine count is n has not: `err` its difference, `errBefore` that of the
// trial before. A G of at least 2·n has the walks of G and 2·G made ahead.
using Foresight = std::int32_t (*)(Method method, Real err, Real errBefore, Real Emax,
                                   std::int32_t n, std::int32_t finestCount);

// From how the differences shrink: each doubling divides them by about 2 for Euler and 16 for
// Runge–Kutta, and by the ratio of the last two where that lies within a factor 1.5 of it. Only
// from the trial of 256 sub-steps on; n before.
std::int32_t ForeseenCount(Method method, Real err, Real errBefore, Real Emax, std::int32_t n,
                           std::int32_t finestCount);

// Doubles the sub-step count from 1 until two successive counts agree within Emax (for
// Runge–Kutta after dividing their difference by 15). The trials compare the counts (1, 2),
// (2, 4), …: the coarse run of a trial is the fine run of the trial before, from the same start,
// so it is taken over rather than integrated again. Afterwards the model state holds the fine
// result, as if both counts of every trial had run through it. A trial whose fine count reaches
// finestCount without agreement raises "Emax not reached with <finestCount> sub-steps". A
// request to stop (runtime/StopRequest.h) ends the refinement before its next trial, or within a
// few thousand sub-steps of a long one. The model state is the run's.
//
// With shared walks, a refinement foresees after each trial that does not agree the coarse count
// G of the trial that will (Foresight). Once G is at least twice the count walked so far, it walks
// 2·G at once and offers G to the run's thread, and G/4 too where it has two shared walks and
// G/4 is still to come; then it goes on through its trials as ever, taking these walks where the
// trials reach them. A walk that the trials never reach is thrown away, its faults unseen. The
// results are the same bits.
class Refinement {
public:
    // With no shared walk, nothing is shared; with two, two walks can be offered at a time.
    Refinement(ModelState& model, Method method, const RunLimits& limits,
               std::span<SharedWalk> shared = {}, Foresight foresight = ForeseenCount)
        : model(model), method(method), limits(limits), shared(shared), foresight(foresight)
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
    std::span<SharedWalk> shared;
    Foresight foresight;
    SubStepRecord coarseRun;
    SubStepRecord fineRun;
    SubStepRecord aheadRun;  // the walk of 2·G made first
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
