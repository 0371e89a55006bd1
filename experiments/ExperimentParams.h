// The inputs of a run, as the window's fields give them, and its results.
#pragma once

#include <cstdint>

#include "runtime/Real.h"

namespace phugoid {

enum class Method { Euler, RungeKutta };

struct ExperimentParams {
    Real a;           // drag coefficient
    Real yn;          // initial speed
    Real qn;          // initial angle, radians
    Real Emax;        // tolerance of the refinement
    Real Tmax;        // time span
    Real dt;          // interval length
    std::int32_t f = 0;  // number of cosine coefficients, Euler only
};

// How far a run goes in its refinement and what it keeps for its plotting passes.
struct RunLimits {
    // The finest sub-step count that a refinement tries: doubling it once more would leave the
    // 32-bit range.
    std::int32_t finestCount = 1 << 30;
    // The longest accepted run whose sub-steps are kept for the plotting pass to replay (64 bytes
    // each); a longer one is integrated again, with the same bits.
    std::int32_t replayCount = 1 << 20;
};

// Refuses inputs with which a run would not end (dt ≤ 0, Emax ≤ 0, and for Euler f above the
// 10000 sums the analysis holds), or with which it has more intervals than the step total can
// count (every interval walks at least one sub-step): what a run checks before anything happens.
void CheckRunInputs(const ExperimentParams& params, Method method);

struct ExperimentResult {
    Real effectiveStep;          // Tmax ÷ step total
    std::int32_t stepTotal = 0;  // walked sub-steps over all intervals
};

}  // namespace phugoid
