// The glider's equations: dY/dt = −sin Q − a·Y² and dQ/dt = (Y² − cos Q) ÷ Y, with a taken from
// the model state that the caller hands over. The angle comes first, the speed second. The
// operations are done in the order written, so that results agree bit for bit wherever they are
// computed.
//
// The runs compute the sine and cosine of every angle once and hand them on; the forms that take
// them give the same bits as those that take the angle.
#pragma once

#include "core/ModelState.h"
#include "runtime/UncheckedReal.h"
#include "trigonometry/Trigonometry.h"

namespace phugoid {

// Number is Real, or UncheckedReal inside a stretch checked as a whole (runtime/UncheckedReal.h).
template <class Number = Real>
inline Number DerivYFromSine(const ModelState& model, Number sinQ, Number Y)
{
    const Number drag = (Y * Y) * Number(model.a);
    return -sinQ - drag;
}

template <class Number = Real>
inline Number DerivQFromCosine(Number cosQ, Number Y)
{
    return ((Y * Y) - cosQ) / Y;
}

inline Real DerivY(const ModelState& model, Real Q, Real Y)
{
    return DerivYFromSine(model, Sin(Q), Y);
}

inline Real DerivQ(Real Q, Real Y) { return DerivQFromCosine(Cos(Q), Y); }

}  // namespace phugoid
