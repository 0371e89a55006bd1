#include "runtime/Real.h"

namespace phugoid {

void Real::RaiseDivisionFault(long double dividend, long double divisor)
{
    if (divisor == 0.0L) {
        if (dividend == 0.0L)
            RaiseInvalidOp();
        RaiseZeroDivide();
    }
    RaiseOverflow();
}

std::int32_t Round(Real x)
{
    // rint rounds in the current mode, which is always to nearest with ties to even.
    const long double rounded = std::rint(x.LongDouble());
    if (!(rounded >= -0x1p31L && rounded <= 0x1p31L - 1))
        RaiseInvalidOp();
    return static_cast<std::int32_t>(rounded);
}

}  // namespace phugoid
