// The fixed-point pieces of sine and cosine (Trigonometry.h) on 128-bit integers, and the
// accurate path built of them, for every angle from 2^-32 to 2^63 in magnitude. The reduction
// finds |x|·2/π = 4n + k + f with |f| ≤ ½ exactly enough (Payne–Hanek, with 256 bits of 2/π);
// the accurate path takes sin and cos of θ = π/2·|f| from a table at the points j/256 and the
// Taylor series of the rest in 128 bits throughout, to within 2^-88 of the result, with |f| kept
// normalized where it is small, and rounds to the 64-bit significand where its bound allows.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "trigonometry/TrigonometryTables.h"

namespace phugoid::trigonometry {

// Fixed-point arithmetic. Values below 1 are whole numbers at the scale 2^128.
//
// MulHigh(a, b) is a·b / 2^128 less the three partial products' parts below 2^128, which are
// dropped: it lies in [a·b/2^128 − 3, a·b/2^128]. The errors below are in units of 2^-128.
inline UInt128 MulHigh(UInt128 a, UInt128 b)
{
    const std::uint64_t aHigh = static_cast<std::uint64_t>(a >> 64);
    const std::uint64_t aLow = static_cast<std::uint64_t>(a);
    const std::uint64_t bHigh = static_cast<std::uint64_t>(b >> 64);
    const std::uint64_t bLow = static_cast<std::uint64_t>(b);
    return static_cast<UInt128>(aHigh) * bHigh + ((static_cast<UInt128>(aHigh) * bLow) >> 64) +
           ((static_cast<UInt128>(aLow) * bHigh) >> 64);
}

// |x|·2/π = 4n + quadrant + f, f in [−½, ½): the quadrant, the sign of f, and |f|.
struct Reduced {
    unsigned quadrant;  // 0 … 3
    bool negative;      // f < 0
    UInt128 fraction;   // |f|, fixed point, truncated: its error is below 1.01
    // |f| below 2^-9, normalized: |f| = mantissa · 2^(exponent − 128) with the mantissa in
    // [2^127, 2^128), its relative error below 2^-94 + 2^-127 (2^34 units of its last place).
    UInt128 mantissa;
    int exponent;
};

// Reduces an angle of magnitude in [2^-32, 2^63), given as its significand m (integer bit set)
// and its exponent e (|x| = m · 2^(e − 63)). With `normalize`, |f| below 2^-9 is also kept
// normalized, and the reduction fails when |f| is below 2^-96, where the 256 bits of 2/π do not
// determine its relative value well enough (no extended angle below 2^63 comes that close to a
// multiple of π/2, as far as is known; the exact path covers it anyway).
//
// Only the bits of 2/π from position e − 64 on matter: earlier ones add multiples of 4 to
// m · 2^(e−63) · 2/π. The product of m with the next 256 bits (the table's window for e) is
// exact; the bits after them add less than 2^(e+1) · 2^-(e+191) = 2^-190 to it. The product's
// bits 255 and 254 are the quadrant, the 254 below them the fraction.
template <bool normalize>
inline bool Reduce(std::uint64_t m, int e, Reduced& reduced)
{
    const std::uint64_t* window = twoOverPiWindows[e + 32];
    const UInt128 p0 = static_cast<UInt128>(m) * window[3];
    const UInt128 p1 = static_cast<UInt128>(m) * window[2];
    const UInt128 p2 = static_cast<UInt128>(m) * window[1];
    const std::uint64_t p3 = m * window[0];  // only its low half stays below 2^256
    const std::uint64_t word0 = static_cast<std::uint64_t>(p0);
    UInt128 sum = (p0 >> 64) + static_cast<std::uint64_t>(p1);
    const std::uint64_t word1 = static_cast<std::uint64_t>(sum);
    sum = (sum >> 64) + (p1 >> 64) + static_cast<std::uint64_t>(p2);
    const std::uint64_t word2 = static_cast<std::uint64_t>(sum);
    const std::uint64_t word3 = static_cast<std::uint64_t>((sum >> 64) + (p2 >> 64)) + p3;

    // The fraction F (254 bits) rounded to the nearest quadrant: F of ½ or more counts from the
    // next quadrant down, as 2^254 − F. |f| · 2^128 is F's top 128 bits, for 2^254 − F taken as
    // 2^128 − ⌈F / 2^126⌉.
    const bool negative = (word3 >> 61) & 1;
    reduced.negative = negative;
    reduced.quadrant = static_cast<unsigned>((word3 >> 62) + negative) & 3;
    const UInt128 top = (static_cast<UInt128>(word3 & ((1ULL << 62) - 1)) << 66) |
                        (static_cast<UInt128>(word2) << 2) | (word1 >> 62);
    const bool belowZero = (word1 & ((1ULL << 62) - 1)) == 0 && word0 == 0;
    // Without a branch, as the sign of f follows no pattern: ~top is top ^ all ones.
    reduced.fraction = (top ^ (0 - static_cast<UInt128>(negative))) + (negative & belowZero);
    if (!normalize || reduced.fraction >= static_cast<UInt128>(1) << 119)
        return true;
    // |f| below 2^-9: all 254 bits normalized. Its leading bit, at 2^(top − 254), lies in the
    // upper half whenever |f| ≥ 2^-96; the 2^-190 of 2/π's dropped bits are then below 2^-94 of
    // |f|.
    const UInt128 flip = negative ? ~static_cast<UInt128>(0) : 0;
    UInt128 high = (static_cast<UInt128>(word3 & ((1ULL << 62) - 1)) << 64) | word2;
    UInt128 low = (static_cast<UInt128>(word1) << 64) | word0;
    low = (low ^ flip) - flip;
    high = ((high ^ flip) + (negative && low == 0)) & ((static_cast<UInt128>(1) << 126) - 1);
    const std::uint64_t highHigh = static_cast<std::uint64_t>(high >> 64);
    const int leading = highHigh ? std::countl_zero(highHigh)
                                 : 64 + std::countl_zero(static_cast<std::uint64_t>(high));
    const int topBit = 255 - leading;
    if (topBit < 254 - 96)
        return false;
    const int right = topBit - 127;  // from 31 to 118
    reduced.mantissa = (high << (128 - right)) | (low >> right);
    reduced.exponent = topBit - 253;
    return true;
}

// An angle's significand and exponent, |x| = m · 2^(e − 63), read from where it is kept.
inline void Decompose(const long double& magnitude, std::uint64_t& m, int& e)
{
    std::uint16_t signAndExponent;
    std::memcpy(&m, &magnitude, sizeof m);
    std::memcpy(&signAndExponent, reinterpret_cast<const unsigned char*>(&magnitude) + 8,
                sizeof signAndExponent);
    e = (signAndExponent & 0x7fff) - 16383;
}

// The table point j/256 nearest to |f| (j = 0 … 128) and the rest u = |f| − j/256, |u| ≤ 2^-9,
// as its magnitude and sign.
struct TableRest {
    unsigned j;
    bool negative;
    UInt128 magnitude;
};

inline TableRest RestFromTable(UInt128 fraction)
{
    const unsigned j = static_cast<unsigned>((fraction + (static_cast<UInt128>(1) << 119)) >> 120);
    // |fraction − point| without a branch: the difference lies within ±2^119, so its top bit is
    // its sign.
    const UInt128 difference = fraction - (static_cast<UInt128>(j) << 120);
    const bool negative = static_cast<bool>(difference >> 127);
    const UInt128 mask = 0 - static_cast<UInt128>(negative);
    return {j, negative, (difference ^ mask) - mask};
}

// Which of ± sin θ and ± cos θ sin|x| (`sine`) or cos|x| is: sin|x| is ±sin θ for an even
// quadrant and ±cos θ for an odd one, cos|x| the other way round.
struct Mapping {
    bool ofSine;    // ± sin θ
    bool negative;  // the sign
};

inline Mapping MapQuadrant(const Reduced& reduced, bool sine)
{
    const unsigned k = reduced.quadrant;
    const bool odd = k & 1;
    const bool fNegative = reduced.negative;
    return {odd != sine,
            sine ? (odd ? k == 3 : fNegative != (k == 2)) : (odd ? (k == 1) != fNegative : k == 2)};
}

// What both results of one angle are made from: the reduced angle, the table point j/256 nearest
// to |f| and the series of the rest u = |f| − j/256, |u| ≤ 2^-9:
//
//   sin(πu/2)     = u · P,   P = Σ (−1)^i (π/2)^(2i+1) / (2i+1)! · u^(2i), i = 0 … 5
//   1 − cos(πu/2) = κ = u² · Q,   Q = Σ (−1)^i (π/2)^(2i+2) / (2i+2)! · u^(2i), i = 0 … 4
//
// Both series alternate with falling terms, so what they leave out is below their first term
// left out: (π/2)^13/13! · 2^-108 < 2^-132 in P, and (π/2)^12/12! · 2^-90 < 2^-110 in Q, which
// is below 1 unit of κ. In units of 2^-128, with MulHigh's 3 and the constants' ½:
//   |u|: 1.01 (the reduction's); w = u²: 3.01;
//   each step of the Horner chains, c − MulHigh(w, t): ½ + 3 + (w ≤ 2^-18)·(error of t) +
//   3.01·t, so P/2 to within 5 and Q/2 to within 5 (after the 2^16 units that Q's omitted term
//   leaves, which w then makes < 1);
//   κ = 2·MulHigh(w, Q/2) to within 2·(3 + 1 + 3.01·0.62) < 12;
//   |σ| = 2·MulHigh(|u|, P/2) to within 2·(3 + 0.02 + 1.01·0.79) < 8.
struct Prepared {
    Reduced reduced;
    unsigned j;      // the table point, 0 … 128
    bool uNegative;  // u < 0
    UInt128 halfP;   // P/2
    UInt128 kappa;   // κ
    UInt128 sigma;   // |sin(πu/2)|
};

inline bool Prepare(long double magnitude, Prepared& p)
{
    std::uint64_t m;
    int e;
    Decompose(magnitude, m, e);
    if (!Reduce<true>(m, e, p.reduced))
        return false;
    const TableRest rest = RestFromTable(p.reduced.fraction);
    p.j = rest.j;
    p.uNegative = rest.negative;
    const UInt128 u = rest.magnitude;
    const UInt128 w = MulHigh(u, u);
    UInt128 t = halfCoefficient9 - MulHigh(w, halfCoefficient11);
    t = halfCoefficient7 - MulHigh(w, t);
    t = halfCoefficient5 - MulHigh(w, t);
    t = halfCoefficient3 - MulHigh(w, t);
    p.halfP = halfCoefficient1 - MulHigh(w, t);
    UInt128 q = halfCoefficient8 - MulHigh(w, halfCoefficient10);
    q = halfCoefficient6 - MulHigh(w, q);
    q = halfCoefficient4 - MulHigh(w, q);
    q = halfCoefficient2 - MulHigh(w, q);
    p.kappa = MulHigh(w, q) << 1;
    p.sigma = MulHigh(u, p.halfP) << 1;
    return true;
}

// The extended value nearest to V · 2^(exponent − 128), V > 0 known to within `error` units of its
// last place, with the given sign; false when a value within the error could round otherwise.
// After V is shifted to its leading bit, the rounding is decided unless the 64 bits below the
// significand lie within the (shifted) error of the midpoint 2^63.
inline bool RoundToExtended(UInt128 V, int exponent, std::uint64_t error, bool negative,
                            long double& result)
{
    const std::uint64_t high = static_cast<std::uint64_t>(V >> 64);
    const int shift =
        high ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(V));
    if (shift >= 64 || error > (1ULL << 61) >> shift)
        return false;  // the error would cover a whole unit of the last place
    V <<= shift;
    exponent -= shift;
    error <<= shift;
    const std::uint64_t below = static_cast<std::uint64_t>(V);
    constexpr std::uint64_t midpoint = 1ULL << 63;
    if (below - midpoint + error <= 2 * error)
        return false;
    std::uint64_t significand = static_cast<std::uint64_t>(V >> 64) + (below > midpoint);
    if (significand == 0) [[unlikely]] {  // rounded up to the next power of two
        significand = midpoint;
        ++exponent;
    }
    const std::uint16_t signAndExponent =
        static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (exponent - 1 + 16383));
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &significand, sizeof significand);
    std::memcpy(bytes + 8, &signAndExponent, sizeof signAndExponent);
    std::memcpy(&result, bytes, sizeof result);
    return true;
}

// sin|x| (`sine`) or cos|x| before its rounding: ±V · 2^(exponent − 128), V below 2^128 and
// known to within `error` units of its last place.
struct Approximation {
    UInt128 V;
    int exponent;
    std::uint64_t error;
    bool negative;
};

// With S and C the table's sine and cosine at j/256:
//   sin θ = S − S·κ ± C·|σ| (+ for u ≥ 0),   cos θ = C − C·κ ∓ S·|σ|,
// each to within ½ + (3 + 12 + ½) + (3 + 8 + ½) < 28 units of 2^-128.
// At j = 0, cos θ = 1 − κ to within 12, and sin θ = |f| · P from the normalized |f|, whose
// relative error below 2^-189 / 2^(exponent − 1) from the reduction and 2^-127 from its
// truncation, with MulHigh's 3 and P/2's relative 2^-125, make at most 2^(−61 − exponent) + 16
// units of the product's last place (the product being above 2^126.6).
inline Approximation Approximate(const Prepared& p, bool sine)
{
    const auto [ofSine, negative] = MapQuadrant(p.reduced, sine);
    if (p.j == 0) {
        if (ofSine) {
            const int shortfall = -61 - p.reduced.exponent;
            return {MulHigh(p.reduced.mantissa, p.halfP), p.reduced.exponent + 1,
                    (shortfall > 0 ? 1ULL << shortfall : 1) + 16, negative};
        }
        if (p.kappa == 0)  // 1, exactly as far as the series can tell
            return {static_cast<UInt128>(1) << 127, 1, 12, negative};
        return {-p.kappa, 0, 12, negative};
    }
    const UInt128 S = tableSine[p.j];
    const UInt128 C = tableCosine[p.j];
    const UInt128 X = ofSine ? S : C;
    const UInt128 Y = ofSine ? C : S;
    const UInt128 base = X - MulHigh(X, p.kappa);
    const UInt128 turn = MulHigh(Y, p.sigma);
    return {ofSine != p.uNegative ? base + turn : base - turn, 0, 28, negative};
}

// The rounded result, false when this path leaves it undecided.
inline bool AccurateResult(const Prepared& p, bool sine, long double& result)
{
    const Approximation a = Approximate(p, sine);
    return RoundToExtended(a.V, a.exponent, a.error, a.negative, result);
}

}  // namespace phugoid::trigonometry
