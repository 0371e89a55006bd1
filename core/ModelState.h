// The state record on which the integrators and both experiments work. Whoever makes runs owns
// one (the window, the headless runner) and hands it to each run; every run writes the fields it
// uses before reading them, so nothing carries over from one run to the next.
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

}  // namespace phugoid
