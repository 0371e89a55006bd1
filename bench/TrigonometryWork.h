// Sine and cosine as the runs use them, written once for the program's functions and for the
// earlier ones (bench/legacy), which build this same code in a namespace of their own.
#pragma once

#include <array>
#include <span>

#include "trigonometry/Trigonometry.h"

namespace phugoid::work {

// One SinCos after another, each angle made from the values before, as in a walk: their latency.
inline long double SinCosChain(int count)
{
    Real angle = 4.5L;
    for (int i = 0; i < count; ++i) {
        const SineAndCosine both = SinCos(angle);
        angle = angle + (both.sin + both.cos) * Real(0x1p-20L);
    }
    return angle.LongDouble();
}

// Cosines of angles over the model's range, independent of one another: their throughput.
inline long double Cosines(int count)
{
    long double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += Cos(Real(4.5L) + Real(i) * Real(0x1.8p-10L)).LongDouble();
    return sum;
}

// The f cosines of each plotted sub-step as the oscillation analysis forms and sums them, one
// sub-step after another: their throughput with the arithmetic around them.
inline double AnalysisCosines(int subSteps, int f)
{
    std::array<double, 21> A{};
    const Real t = 5;
    const Real T = 3.5L;
    const Real dt = 0.25L;
    const Real N1 = 512;
    const Real weight = (2 / T) * Real(4.5L);
    std::array<Real, 20> angles;
    std::array<Real, 20> cosines;
    const int count = f < 20 ? f : 20;
    for (int i = 1; i <= subSteps; ++i) {
        const Real tau = t + (Real(i) * dt) / N1;
        for (int k = 1; k <= count; ++k)
            angles[k - 1] = (tau * (Real(k) * 6.28L)) / T;
        Cosines(std::span<const Real>(angles.data(), count),
                std::span<Real>(cosines.data(), count));
        for (int k = 1; k <= count; ++k) {
            const Real term = ((cosines[k - 1] * weight) * dt) / N1;
            A[k] = ToDouble(term + FromDouble(A[k]));
        }
    }
    double sum = 0;
    for (double a : A)
        sum += a;
    return sum;
}

}  // namespace phugoid::work
