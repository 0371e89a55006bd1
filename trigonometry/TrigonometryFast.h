// The fast path of sine and cosine (Trigonometry.h): its values before their rounding, with the
// bound of their error, for the tests of that bound; and its loop over many cosines.
#pragma once

#include <span>

#include "runtime/Real.h"

namespace phugoid::trigonometry {

// A value as high + low, their exact sum within `bound` of the true value.
struct Candidate {
    double high;
    double low;
    double bound;
};

// sin|x| and cos|x| with their signs, as the fast path forms them before the rounding.
struct FastValues {
    Candidate sine;
    Candidate cosine;
};

// Only where the processor has fused multiply-add.
bool ProcessorHasFma();
// Cosines (Trigonometry.h) on the fast path, one angle after another in one loop.
void CosinesWithFma(std::span<const Real> angles, std::span<Real> cosines);
// False where the fast path hands the angle on before forming its values.
bool FastValuesWithFma(long double magnitude, FastValues& values);

}  // namespace phugoid::trigonometry
