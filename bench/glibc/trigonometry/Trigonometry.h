// The sine and cosine as a straightforward program computes them: glibc's sinl and cosl, called
// where they are needed. Kept only for the benchmarks, which build the oracle a second time
// against it (bench/GlibcOracle.h), as the yardstick of what a plain program costs.
#pragma once

#include <cmath>

#include "runtime/Real.h"

namespace phugoid {

struct SineAndCosine {
    Real sin;
    Real cos;
};

inline Real Sin(Real angle) { return std::sin(angle.LongDouble()); }
inline Real Cos(Real angle) { return std::cos(angle.LongDouble()); }
inline SineAndCosine SinCos(Real angle) { return {Sin(angle), Cos(angle)}; }

}  // namespace phugoid
