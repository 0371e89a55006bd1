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

struct ExperimentResult {
    Real effectiveStep;          // Tmax ÷ step total
    std::int32_t stepTotal = 0;  // walked sub-steps over all intervals
};

}  // namespace phugoid
