#include "trigonometry/Trigonometry.h"

#include <mpfr.h>

#include "trigonometry/TrigonometryFast.h"
#include "trigonometry/TrigonometryFixedPoint.h"

namespace phugoid::trigonometry {

std::atomic<std::uint64_t> accuratePathCalls{0};
std::atomic<std::uint64_t> exactPathCalls{0};

namespace {

// GNU MPFR rounds its sine and cosine correctly at any precision: at the extended format's 64
// bits, to nearest, they are the values sought. The angle converts to it exactly.
SineAndCosine SinCosExactly(long double x)
{
    exactPathCalls.fetch_add(1, std::memory_order_relaxed);
    mpfr_t angle, sine, cosine;
    mpfr_inits2(64, angle, sine, cosine, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_ld(angle, x, MPFR_RNDN);
    mpfr_sin_cos(sine, cosine, angle, MPFR_RNDN);
    const SineAndCosine both{mpfr_get_ld(sine, MPFR_RNDN), mpfr_get_ld(cosine, MPFR_RNDN)};
    mpfr_clears(angle, sine, cosine, static_cast<mpfr_ptr>(nullptr));
    return both;
}

}  // namespace

SineAndCosine SinCosAccurately(long double x)
{
    accuratePathCalls.fetch_add(1, std::memory_order_relaxed);
    const long double magnitude = x < 0 ? -x : x;
    Prepared prepared;
    long double sine;
    long double cosine;
    if (Prepare(magnitude, prepared) && AccurateResult(prepared, true, sine) &&
        AccurateResult(prepared, false, cosine))
        return {x < 0 ? -sine : sine, cosine};
    return SinCosExactly(x);
}

}  // namespace phugoid::trigonometry

namespace phugoid {

void Cosines(std::span<const Real> angles, std::span<Real> cosines)
{
    if (trigonometry::fastPath) {
        trigonometry::CosinesWithFma(angles, cosines);
        return;
    }
    for (std::size_t i = 0; i < angles.size(); ++i)
        cosines[i] = Cos(angles[i]);
}

}  // namespace phugoid
