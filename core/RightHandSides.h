// The glider's equations: dY/dt = −sin Q − a·Y² and dQ/dt = (Y² − cos Q) ÷ Y, with a taken from
// the model state. The angle comes first, the speed second. The operations are done in the order
// written, so that results agree bit for bit wherever they are computed.
#pragma once

#include "core/ModelState.h"

namespace phugoid {

inline Real DerivY(Real Q, Real Y)
{
    const Real drag = (Y * Y) * modelState.a;
    return -Sin(Q) - drag;
}

inline Real DerivQ(Real Q, Real Y)
{
    return ((Y * Y) - Cos(Q)) / Y;
}

}  // namespace phugoid
