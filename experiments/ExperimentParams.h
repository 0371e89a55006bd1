// The inputs of a run, as the window's fields give them (ExperimentParams); how it goes about its
// work (RunLimits, UsefulThreads), which changes no result; the inputs it refuses before it starts
// (CheckRunInputs); its results (ExperimentResult); and the work that its method's refinement makes
// (RhsEvaluations).
#pragma once

#include <cstdint>

#include "runtime/Real.h"
#include "runtime/StopRequest.h"

namespace phugoid {

enum class Method {
    Euler,
    RungeKutta
};

struct ExperimentParams {
    Real a;              // drag coefficient
    Real yn;             // initial speed
    Real qn;             // initial angle, radians
    Real Emax;           // tolerance of the refinement
    Real Tmax;           // time span
    Real dt;             // interval length
    std::int32_t f = 0;  // number of cosine coefficients, Euler only
};

struct SecondThreadEvents;

// How a run goes about its work: how far its refinement goes, what it keeps for its plotting
// passes, the threads it uses and the stop it heeds. None of it changes a result.
struct RunLimits {
    // The finest sub-step count that a refinement tries: doubling it once more would leave the
    // 32-bit range.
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

// The threads that help a run on this machine: the cores that the process may use, at most two.
std::int32_t UsefulThreads();

// Refuses inputs with which a run would not end (dt ≤ 0, Emax ≤ 0, and for Euler f above the
// 10000 sums the analysis holds), or with which it has more intervals than the step total can
// count (every interval walks at least one sub-step): what a run checks before anything happens.
void CheckRunInputs(const ExperimentParams& params, Method method);

struct ExperimentResult {
    Real effectiveStep;          // Tmax ÷ step total
    std::int32_t stepTotal = 0;  // walked sub-steps over all intervals
};

// The evaluations of the right-hand sides (one DerivY and one DerivQ each) that a run of
// `stepTotal` walked sub-steps over `intervals` intervals makes by the method's refinement:
// the trials of an interval integrate both of their counts (1 and 2, …, N1 and 2·N1: 6·N1 − 3
// sub-steps), and its plotting pass walks N1 more where it runs (always for Euler, whose analysis
// it feeds; for Runge–Kutta while the plot switch is on). A sub-step evaluates them once for Euler
// and four times for Runge–Kutta. It is the work of the method at its tolerance, whatever this
// program takes over from one trial to the next.
inline std::int64_t RhsEvaluations(Method method, bool plotted, std::int64_t stepTotal,
                                   std::int64_t intervals)
{
    const bool plottingPass = method == Method::Euler || plotted;
    const std::int64_t subSteps = 6 * stepTotal - 3 * intervals + (plottingPass ? stepTotal : 0);
    return (method == Method::Euler ? 1 : 4) * subSteps;
}

}  // namespace phugoid
