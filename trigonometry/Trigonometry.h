// The room trigonometry/: the correctly rounded sine and cosine (this header), their three paths,
// the tables of the fast path and the script that makes them. Of the other rooms only the extended
// reals; GNU MPFR decides what the faster paths leave undecided.
// May use: runtime/Real.h
//
// Sine and cosine of an angle in radians, correctly rounded: the extended value nearest to the
// true sine or cosine, for every angle below 2^63 in magnitude (to nearest; no tie can occur, as
// the sine and cosine of a nonzero rational are irrational). So they are one answer for every
// angle, the same on every x86-64 processor: no x87 transcendental instruction is used, and
// whichever path decides a value, it is the correctly rounded one.
//
// Three paths, each sure of its result or handing the angle on:
// - the fast path (TrigonometryFast.cpp), where the processor has fused multiply-add: the
//   reduction in doubles below 2^12 and in integers above, then a table and short series in
//   two-part doubles, to within 2^-76; where that leaves the rounding undecided (about three
//   values in a thousand, most of them small, whose last place is finer) or the processor has
//   no fma,
// - the accurate path (TrigonometryFixedPoint.h), in 128-bit fixed point throughout, to within
//   2^-88 of the result; where that leaves it undecided (about one in ten million),
// - the exact path, GNU MPFR, whose sine and cosine are correctly rounded at any precision.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>

#include "runtime/Real.h"

namespace phugoid {

// Angles of magnitude 2^63 or more lie outside the trigonometric range: sine and cosine are both
// exactly 0 there.
inline constexpr long double trigonometricLimit = 0x1p63L;

struct SineAndCosine {
    Real sin;
    Real cos;
};

namespace trigonometry {

// Below this magnitude sin x rounds to x and cos x to 1: |sin x − x| ≤ |x|³/6 and
// 1 − cos x ≤ x²/2 stay below half the spacing of the extended values there.
inline constexpr long double tinyAngle = 0x1p-32L;

// The fast path: sin x and cos x for |x| in [tinyAngle, 2^63), given x's significand and the
// double nearest to x, as the real and imaginary part of a complex number (which comes back in
// the x87's registers); `undecided` where it leaves either undecided or x lies outside. Null
// where the processor has no fused multiply-add.
using FastResult = __complex__ long double;
inline constexpr FastResult undecided = 2.0L;  // no sine is 2
using FastPath = FastResult (*)(std::uint64_t significand, double nearest);
extern const FastPath fastPath;

// The accurate and the exact path (Trigonometry.cpp) for an angle the fast path leaves
// undecided, and how often each served.
SineAndCosine SinCosAccurately(long double x);
extern std::atomic<std::uint64_t> accuratePathCalls;
extern std::atomic<std::uint64_t> exactPathCalls;

// Both values as they are found off the fast path: for every angle where the processor has no
// fused multiply-add, and for those the fast path leaves undecided.
inline SineAndCosine SinCosOffTheFastPath(long double x)
{
    const long double magnitude = x < 0 ? -x : x;
    if (magnitude < tinyAngle)
        return {x, 1.0L};
    if (!(magnitude < trigonometricLimit))
        return {0.0L, 0.0L};
    return SinCosAccurately(x);
}

}  // namespace trigonometry

// Both values of one angle.
inline SineAndCosine SinCos(Real angle)
{
    using namespace trigonometry;
    const long double x = angle.LongDouble();
    if (fastPath) [[likely]] {
        std::uint64_t significand;
        std::memcpy(&significand, &x, sizeof significand);
        const FastResult both = fastPath(significand, static_cast<double>(x));
        if (__real__ both != __real__ undecided) [[likely]]
            return {__real__ both, __imag__ both};
    }
    return SinCosOffTheFastPath(x);
}

// One of them: the same paths, so the same values.
inline Real Sin(Real angle) { return SinCos(angle).sin; }
inline Real Cos(Real angle) { return SinCos(angle).cos; }

// The cosines of many angles, each the value Cos gives (cosines holds as many as angles). Where
// the fast path serves, it takes them one after another in one loop, without a call between
// them, so that the processor works on several at once.
void Cosines(std::span<const Real> angles, std::span<Real> cosines);

}  // namespace phugoid
