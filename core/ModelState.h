// The one state record on which the integrators and both experiments work. It lives for the whole
// program; every run writes the fields it uses before reading them, so nothing carries over.
#pragma once

#include <cstdint>

#include "runtime/Real.h"

namespace phugoid {

struct ModelState {
    std::int32_t stepCount = 0;  // sub-step count n of the refinement in progress
    std::int32_t stepIndex = 0;  // number, from 1, of the sub-step in progress
    Real a;                      // drag coefficient
    Real dt;                     // interval length
    Real Y;                      // speed
    Real Q;                      // path angle, radians
};

inline ModelState modelState;

}  // namespace phugoid
