// The sine and cosine as the program computed them before they became its own: the angle reduced
// in integer arithmetic, then the processor's FSINCOS, whose last bit differs from processor to
// processor. Not correctly rounded: within one unit in the last place. Kept only for the
// benchmarks, which build the runs a second time against it (bench/LegacyRuns.h).
//
// Sine and cosine of an angle in radians, in extended precision.
//
// The processor's FSIN, FCOS and FSINCOS reduce large angles with a 66-bit π of their own, so that
// near a multiple of π (or of π/2 for the cosine) their results keep only an absolute accuracy of
// about 2^-64: FSIN of the extended value nearest π is 8 % off. Here the angle is reduced to
// [-π/4, π/4] first, with π/2 in four parts, and FSINCOS then works on the reduced angle, where
// it is accurate. Angles beyond the fast reduction's range take an exact, slower path. Both
// results are within one unit in the last place of the correctly rounded values.
//
// The fast path is inline: the runs call it for every angle they meet.
#pragma once

#include <cstring>
#include <span>

#include "runtime/Real.h"

namespace phugoid {

// Angles of magnitude 2^63 or more lie outside the processor's trigonometric range: sine and
// cosine are both exactly 0 there.
inline constexpr long double trigonometricLimit = 0x1p63L;

struct SineAndCosine {
    Real sin;
    Real cos;
};

namespace trigonometry {

inline constexpr long double quarterPi = 0x1.921fb54442d1846ap-1L;  // just above π/4
inline constexpr long double twoOverPi = 0x1.45f306dc9c882a54p-1L;

// π/2 in four parts of 32 significant bits each: k times a part is exact for |k| < 2^31, and the
// parts together are π/2 to within 2^-141.
inline constexpr long double halfPi1 = 0x1.921fb544p+0L;
inline constexpr long double halfPi2 = 0x1.0b4611a6p-34L;
inline constexpr long double halfPi3 = 0x1.3198a2e0p-69L;
inline constexpr long double halfPi4 = 0x1.b839a252p-104L;

// Below this magnitude the quadrant count k stays under 2^30, and the reduced angle is exact to
// about 2^-110, far below a unit in its last place even for the extended values closest to a
// multiple of π/2 (about 2^-66 away).
inline constexpr long double fastReductionLimit = 0x1p30L;

// Adding 1.5·2^63 to a value below 2^62 in magnitude rounds it to a whole number (to nearest,
// halves to even), which then stands in the low bits of the sum's mantissa.
inline constexpr long double integerShifter = 0x3p62L;

inline void Fsincos(long double x, long double& sine, long double& cosine)
{
    asm("fsincos" : "=t"(cosine), "=u"(sine) : "0"(x));
}

// The exact path, for angles from fastReductionLimit up to the trigonometric limit.
SineAndCosine SinCosFarOut(long double x);

}  // namespace trigonometry

// Both values of one angle, for the price of about one (the processor's FSINCOS).
inline SineAndCosine SinCos(Real angle)
{
    using namespace trigonometry;
    const long double x = angle.LongDouble();
    const long double magnitude = x < 0 ? -x : x;
    long double sine;
    long double cosine;
    if (magnitude <= quarterPi) {
        Fsincos(x, sine, cosine);
        return {sine, cosine};
    }
    if (magnitude >= fastReductionLimit)
        return magnitude >= trigonometricLimit ? SineAndCosine{0.0L, 0.0L} : SinCosFarOut(x);

    // x = k·π/2 + r with |r| ≤ π/4, and r = reduced + error. x − k·halfPi1 is exact (the two lie
    // within a factor 2 of each other), and so are the products with halfPi2 and halfPi3; the
    // rounding errors of the two sums are kept exactly (two-sum) in `error`.
    const long double shifted = x * twoOverPi + integerShifter;
    const long double k = shifted - integerShifter;
    unsigned long long kBits;
    std::memcpy(&kBits, &shifted, sizeof kBits);

    const long double partial = x - k * halfPi1;
    const long double part2 = -(k * halfPi2);
    const long double sum2 = partial + part2;
    const long double rest2 = sum2 - partial;
    const long double part3 = -(k * halfPi3);
    const long double reduced = sum2 + part3;
    const long double rest3 = reduced - sum2;
    const long double error2 = (partial - (sum2 - rest2)) + (part2 - rest2);
    const long double error3 = (sum2 - (reduced - rest3)) + (part3 - rest3);
    const long double error = (error2 + error3) - k * halfPi4;

    // sin(r) = sin(reduced) + error·cos(reduced), cos(r) = cos(reduced) − error·sin(reduced),
    // to far beyond extended precision, as error is about a unit in the last place of reduced.
    Fsincos(reduced, sine, cosine);
    const long double s = sine + cosine * error;
    const long double c = cosine - sine * error;
    switch (kBits & 3) {
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
    }
}

// The values that SinCos gives, bit for bit. (FSIN and FCOS alone would differ from FSINCOS in
// the last bit for about one angle in 400 on some processors.)
inline Real Sin(Real angle) { return SinCos(angle).sin; }
inline Real Cos(Real angle) { return SinCos(angle).cos; }

// The cosines of many angles, one after another.
inline void Cosines(std::span<const Real> angles, std::span<Real> cosines)
{
    for (std::size_t i = 0; i < angles.size(); ++i)
        cosines[i] = Cos(angles[i]);
}

}  // namespace phugoid
