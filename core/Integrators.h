// The integrators: one sub-step of length dt ÷ n by explicit Euler or by classical Runge–Kutta 4,
// and the runs that chain N such sub-steps across one interval of the model state.
//
// Every increment is (derivative × dt) ÷ n, and the Runge–Kutta sums are added as
// (((2·k2 + k1) + 2·k3) + k4) ÷ 6. This order is deliberate: a run and the chained steps of a
// plotting pass must give the same bits.
#pragma once

#include <cstdint>

#include "core/RightHandSides.h"

namespace phugoid {

struct SpeedAndAngle {
    Real Y;
    Real Q;
};

inline SpeedAndAngle EulerStep(Real y0, Real q0, std::int32_t n)
{
    const Real divisor = n;
    const Real y1 = y0 + (DerivY(q0, y0) * modelState.dt) / divisor;
    const Real q1 = q0 + (DerivQ(q0, y0) * modelState.dt) / divisor;
    return {y1, q1};
}

inline SpeedAndAngle RungeKuttaStep(Real y0, Real q0, std::int32_t n)
{
    const Real divisor = n;
    const Real dt = modelState.dt;

    const Real k1Y = (DerivY(q0, y0) * dt) / divisor;
    const Real k1Q = (DerivQ(q0, y0) * dt) / divisor;

    const Real q2 = q0 + k1Q / 2;
    const Real y2 = y0 + k1Y / 2;
    const Real k2Y = (DerivY(q2, y2) * dt) / divisor;
    const Real k2Q = (DerivQ(q2, y2) * dt) / divisor;

    const Real q3 = q0 + k2Q / 2;
    const Real y3 = y0 + k2Y / 2;
    const Real k3Y = (DerivY(q3, y3) * dt) / divisor;
    const Real k3Q = (DerivQ(q3, y3) * dt) / divisor;

    const Real q4 = q0 + k3Q;
    const Real y4 = y0 + k3Y;
    const Real k4Y = (DerivY(q4, y4) * dt) / divisor;
    const Real k4Q = (DerivQ(q4, y4) * dt) / divisor;

    const Real y1 = y0 + (((2 * k2Y + k1Y) + 2 * k3Y) + k4Y) / 6;
    const Real q1 = q0 + (((2 * k2Q + k1Q) + 2 * k3Q) + k4Q) / 6;
    return {y1, q1};
}

// Advances modelState.Y and modelState.Q across the interval in N sub-steps and leaves stepIndex
// at N + 1. N ≤ 0 changes nothing.
void EulerRun(std::int32_t N);
void RungeKuttaRun(std::int32_t N);

}  // namespace phugoid
