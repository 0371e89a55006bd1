// The fast path of sine and cosine (Trigonometry.h) before its rounding: sin θ and cos θ of the
// reduced angle as two doubles each, with the bound of their error, for the tests of that bound.
#pragma once

#include "runtime/TrigonometryFixedPoint.h"

namespace phugoid::trigonometry {

// A value as high + low, their exact sum within `bound` of the true value.
struct Candidate {
    double high;
    double low;
    double bound;
};

struct FastTheta {
    Reduced reduced;  // the quadrant and the sign of f, which map θ's values onto x's
    Candidate sine;   // sin θ
    Candidate cosine;  // cos θ
};

// Only where the processor has fused multiply-add.
bool ProcessorHasFma();
void ThetaWithFma(long double magnitude, FastTheta& theta);

}  // namespace phugoid::trigonometry
