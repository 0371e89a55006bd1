// The refined intervals of a run, one after another: the first from the run's start, each next
// one from where the one before ended (its coarse run's end for Euler, its fine run's for
// Runge–Kutta), as long as the clock says that another interval follows.
//
// With two threads, a second thread refines the next interval while the run's own thread makes
// the plotting pass of the current one; once that is done, the run's thread walks the walks that
// the refinement offers (SharedWalk, RunSteps.h) while it waits. The second thread works on a
// model state of its own; what it leaves there is copied into the run's model state when the run
// takes the interval, and its error is raised then, on the run's thread: after the points, the
// progress and the analysis of the intervals before, as with one thread. An interval that the run
// never takes (it ended with an error of its own, or was stopped) is thrown away with its error
// unseen. The results are the same bits either way.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "experiments/RunSteps.h"

namespace phugoid {

class RefinedIntervals {
public:
    // `model` holds the run's a and dt; `params` and `limits` outlive this object.
    RefinedIntervals(ModelState& model, Method method, const ExperimentParams& params,
                     const RunLimits& limits, const KnownState& start);
    ~RefinedIntervals();
    RefinedIntervals(const RefinedIntervals&) = delete;
    RefinedIntervals& operator=(const RefinedIntervals&) = delete;

    // The next interval, refined as Refinement::Refine does it, with the same changes to the
    // model state and the same error. Its spans stay valid until the next call. While it waits
    // for the second thread, the run's thread walks what that offers, heeds stop requests and
    // makes its looks.
    RefinedInterval Next();

private:
    void Work(std::stop_token stop);

    ModelState& model;
    const Method method;
    const ExperimentParams& params;
    const RunLimits& limits;

    // One thread: the refinement itself, and the start of the next interval.
    std::optional<Refinement> refinement;
    KnownState start;

    // Two threads: the interval that the second thread has handed over, under `mutex`.
    struct Handover {
        bool ready = false;
        bool workDone = false;  // the second thread hands over nothing more
        std::optional<RefinedInterval> interval;
        std::exception_ptr error;
        ModelState model;    // the second thread's model state after the refinement
        SubStepRecord kept;  // holds the interval's coarse run, or a record to reuse
    };
    std::mutex mutex;
    std::condition_variable_any changed;
    Handover handover;
    // Offered by the second thread, walked by the run's in this order.
    std::array<SharedWalk, 2> sharedWalks{{{mutex, changed}, {mutex, changed}}};
    SubStepRecord taken;     // the coarse run of the interval that the run works on
    ModelState workerModel;  // the second thread's
    std::atomic<bool> abandoned{false};
    std::jthread worker;  // last: it starts once everything else is made
};

}  // namespace phugoid
