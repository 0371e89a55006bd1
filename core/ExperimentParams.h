// The inputs of a run, as the window's fields give them, and how its sub-steps are chosen
// (ExperimentParams); how it goes about its work (RunLimits), which changes no result; and its
// results (ExperimentResult). The methods and their traits are in Methods.h.
#pragma once

#include <cstdint>

#include "core/Methods.h"
#include "runtime/Real.h"
#include "runtime/StopRequest.h"

namespace phugoid {

struct ExperimentParams {
    Real a;              // drag coefficient
    Real yn;             // initial speed
    Real qn;             // initial angle, radians
    Real Emax;           // tolerance of the refinement
    Real Tmax;           // time span
    Real dt;             // interval length
    std::int32_t f = 0;  // number of cosine coefficients, where the run measures the oscillation
    // Where above 0, every interval is walked once with this many sub-steps, without trials and
    // without Emax; 0 leaves the count to the method's control.
    std::int32_t fixedCount = 0;
};

struct SecondThreadEvents;

// How a run goes about its work: how far its refinement goes, what it keeps for its plotting
// passes, the threads it uses and the stop it heeds. None of it changes a result.
struct RunLimits {
    // The finest sub-step count that a refinement tries: doubling it once more would leave the
    // 32-bit range. An embedded control's shortest step is dt divided by it.
    std::int32_t finestCount = 1 << 30;
    // The longest accepted run whose sub-steps are kept for the plotting pass to replay (64 bytes
    // each); a longer one is integrated again, with the same bits.
    std::int32_t replayCount = 1 << 20;
    // The threads that a run uses: 1, or 2 (or more, which help no further) to have a second
    // thread walk ahead of the refinement's trials. The results are the same.
    std::int32_t threads = 1;
    // The shortest walk worth handing to the second thread: a shorter one costs more to hand over
    // than to walk.
    std::int32_t shareFrom = 2048;
    // The share of a core below which the second thread gives up: a thread that runs for less of
    // the time that it walks competes with the run's own for a core. 0 never gives up.
    double coreShare = 0.75;
    // The run's stop, where the caller keeps one (the window, whose looks see Escape); otherwise
    // the run has its own, which heeds the process's request to stop.
    RunStop* stop = nullptr;
    // Where the second thread counts what it did, when given (tests and benchmarks).
    SecondThreadEvents* events = nullptr;
};

struct ExperimentResult {
    Real effectiveStep;          // Tmax ÷ step total
    std::int32_t stepTotal = 0;  // walked sub-steps over all intervals
    // The evaluations of the right-hand sides that the method made (RhsEvaluations in Methods.h),
    // counted by the run where its control rejects steps.
    std::int64_t rhsEvaluations = 0;
};

}  // namespace phugoid
