#include "trigonometry/TrigonometryFast.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>

#include "trigonometry/Trigonometry.h"
#include "trigonometry/TrigonometryFixedPoint.h"

namespace phugoid::trigonometry {

namespace {

// π/2 as the nearest double and the nearest double to the rest.
constexpr double halfPiHigh = 0x1.921fb54442d18p+0;
constexpr double halfPiLow = 0x1.1a62633145c07p-54;

// The fast path (see Trigonometry.h), with the processor's fused multiply-add: a product's
// rounding error is then one fma away, exactly.
//
// The angle is reduced to |x| = (4n + k + j/256 + u)·π/2 with the table point j/256 nearest to
// |x|·2/π's fraction f (j = 0 … 128, the quadrant k, the sign of f) and v = π/2·u, |v| ≤ π/1024,
// as vh + vl: below 2^12 in doubles (NearTurn, v within 2^-93.9, |vl| ≤ 2^-41.9), above in
// integers (FarTurn, v within 2^-111, |vl| ≤ 2^-53·|vh|). With the table's sine and cosine at
// c = π/2 · j/256, each a double and a double rest (to within 2^-106):
//   sin θ = S + C·v − S·q2 − C·q3,   cos θ = C − S·v − C·q2 + S·q3,
// q2 = 1 − cos v = v²/2 − v⁴/24 + v⁶/720 − …, q3 = v − sin v = v³/6 − v⁵/120 + v⁷/5040 − …,
// both of the shape X + Y·w − X·q2 − Y·q3(w) with (X, Y, w) = (S, C, v) or (C, S, −v).
//
// Errors, with u = 2^-53 the double rounding: Y·w and X·q2 are kept in two parts (their errors
// near 2^-100); q3 ≤ 2^-27.6 to within 4u, and Y·q3 with its rounding and Y's rest, 2^-77.6; the
// rest, terms below 2^-41 and Y·q3, summed with one rounding of at most 2^-80.6 after Y·q3 and
// 2^-94 for each other; q2's smaller terms to within 2^-89 (vl's share of v⁴ included) and what
// its series leaves out, 2^-82; the terms in vl² and vl's share of v⁵, below 2^-84; the two
// leading sums are exact (Fast2Sum: |Y·w| ≤ |X|/2 for j ≥ 1, X_high is 0 or 1 at j = 0); v's own
// error, 2^-93.9. Together below 2^-77, so 2^-76 bounds them, with the test's own rounding of
// low ± bound on the x87 (2^-91). At j = 0 the sine is v − q3, small with v: its errors are
// relative to it (below 2^-70 of it), but for v's 2^-111 on the far path and, on the near path
// where N ≠ 0 and so |v| ≥ 2^-20, the 2^-92 of v and of the rest, below 2^-72 of it.
//
// The two values are worked out side by side, sin|x| in the first lane and cos|x| in the second:
// the quadrant decides, as soon as the reduction is done, which of sin θ and cos θ each lane
// forms and with which sign, so that the table's values carry the sign into the sums exactly.
// Cosines puts two angles' cosines into the two lanes instead.
struct Lanes {
    __m128d high;
    __m128d low;
    __m128d bound;
};

// sin|x| is ±sin θ for an even quadrant k and ±cos θ for an odd one, cos|x| the other way round;
// the signs by k and the sign of f (index 2k + f < 0).
constexpr int signs[8][2] = {{1, 1},   {-1, 1}, {1, -1}, {1, 1},
                             {-1, -1}, {1, -1}, {-1, 1}, {-1, -1}};

// The same signs as masks of the sign bit, for X and for Y·w: w is v where the lane forms sin θ
// (the first lane for an even k, the second for an odd one) and −v where it forms cos θ.
struct SignMasks {
    alignas(16) std::uint64_t x[8][2];
    alignas(16) std::uint64_t y[8][2];
    constexpr SignMasks() : x{}, y{}
    {
        constexpr std::uint64_t signBit = std::uint64_t{1} << 63;
        for (int index = 0; index < 8; ++index) {
            const bool evenQuadrant = (index >> 1) % 2 == 0;
            for (int lane = 0; lane < 2; ++lane) {
                x[index][lane] = signs[index][lane] < 0 ? signBit : 0;
                const bool wNegative = (lane == 0) != evenQuadrant;
                y[index][lane] = x[index][lane] ^ (wNegative ? signBit : 0);
            }
        }
    }
};
constexpr SignMasks signMasks;

// An angle reduced: |x| = (4n + quadrant + f)·π/2, the table point j/256 nearest to |f|, the
// sign of f, and v = π/2·(|f| − j/256) as vh + vl. At j = 0, v = π/2·f with f counted as
// positive serves as well: sin(kπ/2 + v) is ± sin v or ± cos v by k alone.
struct Turn {
    unsigned quadrant;
    bool negative;
    unsigned j;
    double vh;
    double vl;
};

// Any angle from 2^-32 to 2^63: the accurate path's reduction in integers, |f| to within
// 2^-127.9. u = |f| − j/256 goes over into two doubles exactly but for the bits below 2^-115
// that they leave out, and v = (π/2)·u into uh·Ph + its fma error + the cross terms, to within
// 2^-111.
__attribute__((target("fma"), always_inline)) inline Turn FarTurn(std::uint64_t m, int e)
{
    Reduced reduced;
    Reduce<false>(m, e, reduced);
    const TableRest rest = RestFromTable(reduced.fraction);
    // |u| as two whole numbers of at most 53 bits (2^62 and 2^115 its units), converted exactly;
    // π/2 is scaled by the units and takes u's sign, so that v = (π/2)·u costs one product.
    const UInt128 uMagnitude = rest.magnitude;  // ≤ 2^119
    const double uHigh = static_cast<double>(static_cast<std::int64_t>(uMagnitude >> 66));
    const double uLow =
        static_cast<double>(static_cast<std::int64_t>((uMagnitude >> 13) & ((1ULL << 53) - 1)));
    const double uSign = rest.negative ? -1.0 : 1.0;
    const double piHigh = uSign * (halfPiHigh * 0x1p-62);
    const double piLow = uSign * (halfPiLow * 0x1p-62);
    const double vh = piHigh * uHigh;
    const double vl =
        std::fma(piHigh, uHigh, -vh) + std::fma(piHigh * 0x1p-53, uLow, piLow * uHigh);
    return {reduced.quadrant, reduced.negative, rest.j, vh, vl};
}

// π/512 in three parts: c1 a multiple of 2^-38 and c2 of 2^-73, of 33 and 32 bits, so that N·c1
// and N·c2 are exact for N < 2^20, and c3 the nearest double to the rest, which leaves
// 2^-130.5 out.
constexpr double tableStep1 = 0x6487ed51p-38;
constexpr double tableStep2 = 0x85a308d3p-73;
constexpr double tableStep3 = 0x13198a2e037073p-129;
constexpr double tableStepsPerRadian = 0x145f306dc9c883p-45;  // 512/π

// Angles below 2^12, the model's range, in doubles (Cody and Waite's reduction): shorter than the
// integers' way. |x| = xh + xl exactly, xh the nearest double (2^-9 ≤ |x| gives xh's last place
// 2^-61 or more), |xl| ≤ 2^-42, N the whole number nearest to xh·512/π, N < 2^19.4.
//   a = xh − N·c1 is exact: a multiple of 2^-61 below 2^-9 (one rounding, in the fma);
//   N·c2 is exact, and s + e = a − N·c2 exactly (TwoSum), so that the leading part does not wait
//   for xl; r = s + (e + xl − N·c3), N·c3 (below 2^-57.3) with its rounding error, the sum
//   rounded twice (2^-95 each), and N times what c3 leaves out (2^-111): r = |x| − N·π/512 to
//   within 2^-93.9.
// With N = 256·(4n + k) + J, J in [−128, 128): j = |J|, f < 0 and v = −r where J < 0, v = r
// elsewhere. vh + vl need not be normalized: |vl| ≤ 2^-41.9, so that the series' terms in vl²
// stay below 2^-85. At j = 0 the sine is small with v and its errors must be small beside it:
// false where J = 0, N ≠ 0 and |s| < 2^-20 (an angle within 2^-20 of a multiple of π/2). Below
// π/1024, N = 0 and r = xh + xl exactly.
__attribute__((target("fma"), always_inline)) inline bool NearTurn(std::uint64_t m, int e,
                                                                   double nearest, Turn& turn)
{
    const double xh = std::fabs(nearest);
    std::uint64_t bits;
    std::memcpy(&bits, &nearest, sizeof bits);
    // xl = |x| − xh from the significands: |x| = m·2^(e−63), xh's significand is 53 bits at
    // 2^(e−52), or 2^52 at 2^(e−51) where xh rounded up to a power of two (shifted out of 64
    // bits: then m − 2^64 is the difference, as it wraps).
    const bool carried = static_cast<int>((bits >> 52) & 0x7ff) - 1023 != e;
    const std::uint64_t xhSignificand =
        ((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52)) << 11 << carried;
    const std::uint64_t scaleBits = static_cast<std::uint64_t>(e - 63 + 1023) << 52;
    double scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    const double xl = static_cast<double>(static_cast<std::int64_t>(m - xhSignificand)) * scale;

    constexpr double shifter = 0x1.8p52;  // adding it rounds below 2^51 to a whole number
    const double shifted = std::fma(xh, tableStepsPerRadian, shifter);
    const double N = shifted - shifter;
    std::uint64_t shiftedBits;
    std::memcpy(&shiftedBits, &shifted, sizeof shiftedBits);
    const std::uint64_t n = shiftedBits & ((std::uint64_t{1} << 51) - 1);
    const std::uint64_t quadrants = (n + 128) >> 8;
    const std::int64_t J = static_cast<std::int64_t>(n - 256 * quadrants);

    const double a = std::fma(-N, tableStep1, xh);
    const double b = -N * tableStep2;
    const double s = a + b;
    const double aRounded = s - b;
    const double bRounded = s - aRounded;
    const double error = (a - aRounded) + (b - bRounded);
    const double c = N * tableStep3;
    const double rl = ((error + xl) - c) - std::fma(N, tableStep3, -c);
    if (J == 0 && n != 0 && std::fabs(s) < 0x1p-20)
        return false;
    // v = ±r by the sign of f, which is J's: flipped as bits, not multiplied. Where J = 0, v = r
    // of either sign serves as well as |f|·π/2 with f's sign: sin(kπ/2 + r) is ± sin r or cos r
    // by k alone.
    const std::uint64_t flip = J < 0 ? std::uint64_t{1} << 63 : 0;
    turn.quadrant = static_cast<unsigned>(quadrants & 3);
    turn.negative = J < 0;
    turn.j = static_cast<unsigned>(J < 0 ? -J : J);
    const __m128d flipMask = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<std::int64_t>(flip)));
    turn.vh = _mm_cvtsd_f64(_mm_xor_pd(_mm_set_sd(s), flipMask));
    turn.vl = _mm_cvtsd_f64(_mm_xor_pd(_mm_set_sd(rl), flipMask));
    return true;
}

// What a lane forms its value from: X, Y (each a double and a double rest) with the signs that the
// quadrant gives, w (vh + vl, the lane's v with its sign), and whether the lane forms sin θ at
// j = 0, where the value is small with v.
struct LaneInputs {
    __m128d xHigh;
    __m128d xLow;
    __m128d yHigh;
    __m128d yLow;
    __m128d wh;
    __m128d wl;
    __m128d smallSine;  // all ones in such a lane
};

// X + Y·w − X·q2 − Y·q3(w) in each lane, with its bound.
__attribute__((target("fma"), always_inline)) inline void Combine(const LaneInputs& in,
                                                                  Lanes& lanes)
{
    const __m128d vh = in.wh;
    const __m128d vl = in.wl;
    // The series' smaller terms with fused steps, in Estrin's order for a shorter chain. q2 is
    // even and q3 odd in w, so that w's sign in a lane goes with Y alone.
    const __m128d vv = _mm_mul_pd(vh, vh);
    const __m128d v4 = _mm_mul_pd(vv, vv);
    const __m128d vvv = _mm_mul_pd(vh, vv);
    const __m128d vve =
        _mm_add_pd(_mm_fmsub_pd(vh, vh, vv), _mm_mul_pd(_mm_set1_pd(2.0), _mm_mul_pd(vh, vl)));
    const __m128d q2h = _mm_mul_pd(_mm_set1_pd(0.5), vv);
    // v⁴/24 = (vh⁴ + 4·vh³·vl + …)/24: vl's term counts where vl is not normalized.
    const __m128d q2l =
        _mm_fnmadd_pd(v4, _mm_fnmadd_pd(vv, _mm_set1_pd(1.0 / 720), _mm_set1_pd(1.0 / 24)),
                      _mm_fnmadd_pd(vvv, _mm_mul_pd(vl, _mm_set1_pd(1.0 / 6)),
                                    _mm_mul_pd(_mm_set1_pd(0.5), vve)));
    // q3 = vh·vv·P + vv·vl/2.
    const __m128d P = _mm_fmadd_pd(v4, _mm_set1_pd(1.0 / 5040),
                                   _mm_fnmadd_pd(vv, _mm_set1_pd(1.0 / 120), _mm_set1_pd(1.0 / 6)));

    // Y·w in two parts.
    const __m128d p = _mm_mul_pd(in.yHigh, vh);
    const __m128d pl = _mm_add_pd(_mm_fmsub_pd(in.yHigh, vh, p),
                                  _mm_fmadd_pd(in.yHigh, vl, _mm_mul_pd(in.yLow, vh)));
    // X + Y·w, exactly in two parts.
    const __m128d h1 = _mm_add_pd(in.xHigh, p);
    const __m128d e1 = _mm_sub_pd(p, _mm_sub_pd(h1, in.xHigh));
    // X·q2 in two parts, q2h = vv/2 as X/2 times vv.
    const __m128d halfX = _mm_mul_pd(in.xHigh, _mm_set1_pd(0.5));
    const __m128d xq = _mm_mul_pd(halfX, vv);
    const __m128d xql = _mm_add_pd(_mm_fmsub_pd(halfX, vv, xq),
                                   _mm_fmadd_pd(in.xHigh, q2l, _mm_mul_pd(in.xLow, q2h)));
    lanes.high = _mm_sub_pd(h1, xq);
    const __m128d e2 = _mm_sub_pd(_mm_sub_pd(h1, lanes.high), xq);
    // Y·q3(w) goes with the rest.
    const __m128d yq =
        _mm_fmadd_pd(_mm_mul_pd(in.yHigh, vvv), P, _mm_mul_pd(in.yHigh, _mm_mul_pd(q2h, vl)));
    lanes.low =
        _mm_sub_pd(_mm_add_pd(_mm_add_pd(e1, e2), _mm_add_pd(_mm_sub_pd(pl, xql), in.xLow)), yq);
    // At j = 0 the lane that forms sin θ is small with v.
    const __m128d small =
        _mm_add_pd(_mm_mul_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), vh), _mm_set1_pd(0x1p-68)),
                   _mm_set1_pd(0x1p-108));
    lanes.bound = _mm_blendv_pd(_mm_set1_pd(0x1p-76), small, in.smallSine);
}

// An angle reduced, for its sine and its cosine side by side.
__attribute__((target("fma"), always_inline)) inline bool TurnOf(std::uint64_t m, int e,
                                                                 double nearest, Turn& turn)
{
    if (e < 12)
        return NearTurn(m, e, nearest, turn);
    turn = FarTurn(m, e);
    return true;
}

__attribute__((target("fma"), always_inline)) inline bool LanesOf(std::uint64_t m, int e,
                                                                  double nearest, Lanes& lanes)
{
    Turn turn;
    if (!TurnOf(m, e, nearest, turn))
        return false;
    // Which of S and C each lane starts from (X) and turns by (Y), and the signs.
    const FastTablePoint& point = fastTable[turn.j];
    const __m128d sineCosineHigh = _mm_load_pd(&point.sineHigh);  // S, C
    const __m128d sineCosineLow = _mm_load_pd(&point.sineLow);
    const __m128d cosineSineHigh = _mm_shuffle_pd(sineCosineHigh, sineCosineHigh, 1);  // C, S
    const __m128d cosineSineLow = _mm_shuffle_pd(sineCosineLow, sineCosineLow, 1);
    const bool odd = turn.quadrant & 1;
    const __m128d swap = _mm_castsi128_pd(_mm_set1_epi64x(-static_cast<std::int64_t>(odd)));
    // sin(−x) = −sin x: x's sign goes with the first lane's. Y takes w's sign as well.
    const __m128d xSign = _mm_and_pd(_mm_set_sd(nearest), _mm_set_sd(-0.0));
    const unsigned index = 2 * turn.quadrant + turn.negative;
    const __m128d xMask =
        _mm_xor_pd(_mm_load_pd(reinterpret_cast<const double*>(signMasks.x[index])), xSign);
    const __m128d yMask =
        _mm_xor_pd(_mm_load_pd(reinterpret_cast<const double*>(signMasks.y[index])), xSign);
    LaneInputs in;
    in.xHigh = _mm_xor_pd(_mm_blendv_pd(sineCosineHigh, cosineSineHigh, swap), xMask);
    in.xLow = _mm_xor_pd(_mm_blendv_pd(sineCosineLow, cosineSineLow, swap), xMask);
    in.yHigh = _mm_xor_pd(_mm_blendv_pd(cosineSineHigh, sineCosineHigh, swap), yMask);
    in.yLow = _mm_xor_pd(_mm_blendv_pd(cosineSineLow, sineCosineLow, swap), yMask);
    in.wh = _mm_set1_pd(turn.vh);
    in.wl = _mm_set1_pd(turn.vl);
    // The lane that forms sin θ: the first for an even quadrant, the second for an odd one.
    const __m128d sineLane = _mm_xor_pd(swap, _mm_castsi128_pd(_mm_set_epi64x(0, -1)));
    in.smallSine = turn.j == 0 ? sineLane : _mm_setzero_pd();
    Combine(in, lanes);
    return true;
}

// The parts of an extended angle: its significand, the nearest double, and the exponent, which
// the double gives unless it rounded up to the next power of two (only from a significand whose
// top two bits are set).
struct AngleParts {
    std::uint64_t m;
    double nearest;
    int e;
};

inline int ExponentOf(std::uint64_t m, double nearest)
{
    std::uint64_t bits;
    std::memcpy(&bits, &nearest, sizeof bits);
    const bool carried = (bits & ((std::uint64_t{1} << 52) - 1)) == 0 && (m >> 62) == 3;
    return static_cast<int>((bits >> 52) & 0x7ff) - 1023 - carried;
}

inline AngleParts PartsOf(long double x)
{
    AngleParts parts;
    std::memcpy(&parts.m, &x, sizeof parts.m);
    parts.nearest = static_cast<double>(x);
    parts.e = ExponentOf(parts.m, parts.nearest);
    return parts;
}

// The extended value that high + low rounds to, when every value within the bound rounds to it
// too; false where the rounding is undecided.
inline bool Settled(double high, double low, double bound, long double& value)
{
    const long double lowExtended = low;
    if (high + (lowExtended + bound) != high + (lowExtended - bound))
        return false;
    value = high + lowExtended;
    return true;
}

__attribute__((target("fma"))) FastResult FastSinCosWithFma(std::uint64_t m, double nearest)
{
    const int e = ExponentOf(m, nearest);
    if (e < -32 || e > 62)  // below tinyAngle, or beyond the trigonometric range
        return undecided;
    Lanes lanes;
    if (!LanesOf(m, e, nearest, lanes))
        return undecided;
    alignas(16) double high[2];
    alignas(16) double low[2];
    alignas(16) double bound[2];
    _mm_store_pd(high, lanes.high);
    _mm_store_pd(low, lanes.low);
    _mm_store_pd(bound, lanes.bound);
    long double sine;
    long double cosine;
    if (!Settled(high[0], low[0], bound[0], sine) || !Settled(high[1], low[1], bound[1], cosine))
        return undecided;
    FastResult result;
    __real__ result = sine;
    __imag__ result = cosine;
    return result;
}

}  // namespace

bool ProcessorHasFma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
}

__attribute__((target("fma"))) bool FastValuesWithFma(long double magnitude, FastValues& values)
{
    std::uint64_t m;
    int e;
    Decompose(magnitude, m, e);
    const double nearest = static_cast<double>(magnitude);
    Lanes lanes;
    if (!LanesOf(m, e, nearest, lanes))
        return false;
    values.sine = {lanes.high[0], lanes.low[0], lanes.bound[0]};
    values.cosine = {lanes.high[1], lanes.low[1], lanes.bound[1]};
    return true;
}

// The cosine's lane of an angle: cos|x| is ±cos θ for an even quadrant, ±sin θ for an odd one.
struct CosineLane {
    double xHigh;
    double xLow;
    double yHigh;
    double yLow;
    std::uint64_t smallSine;
};

inline CosineLane CosineLaneOf(const Turn& turn)
{
    const bool odd = turn.quadrant & 1;
    const double* point = &fastTable[turn.j].sineHigh;  // S, C, S's rest, C's rest
    const unsigned index = 2 * turn.quadrant + turn.negative;
    const std::uint64_t xMask = signMasks.x[index][1];
    const std::uint64_t yMask = signMasks.y[index][1];
    const auto withSign = [](double value, std::uint64_t mask) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        bits ^= mask;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    return {withSign(point[odd ? 0 : 1], xMask), withSign(point[odd ? 2 : 3], xMask),
            withSign(point[odd ? 1 : 0], yMask), withSign(point[odd ? 3 : 2], yMask),
            odd && turn.j == 0 ? ~std::uint64_t{0} : 0};
}

// Two angles at a time, one in each lane, each lane forming its angle's cosine.
__attribute__((target("fma"))) void CosinesWithFma(std::span<const Real> angles,
                                                   std::span<Real> cosines)
{
    std::size_t i = 0;
    for (; i + 1 < angles.size(); i += 2) {
        const AngleParts first = PartsOf(angles[i].LongDouble());
        const AngleParts second = PartsOf(angles[i + 1].LongDouble());
        Turn firstTurn;
        Turn secondTurn;
        const bool inRange = first.e >= -32 && first.e <= 62 && second.e >= -32 && second.e <= 62;
        if (inRange && TurnOf(first.m, first.e, first.nearest, firstTurn) &&
            TurnOf(second.m, second.e, second.nearest, secondTurn)) [[likely]] {
            const CosineLane a = CosineLaneOf(firstTurn);
            const CosineLane b = CosineLaneOf(secondTurn);
            LaneInputs in;
            in.xHigh = _mm_set_pd(b.xHigh, a.xHigh);
            in.xLow = _mm_set_pd(b.xLow, a.xLow);
            in.yHigh = _mm_set_pd(b.yHigh, a.yHigh);
            in.yLow = _mm_set_pd(b.yLow, a.yLow);
            in.wh = _mm_set_pd(secondTurn.vh, firstTurn.vh);
            in.wl = _mm_set_pd(secondTurn.vl, firstTurn.vl);
            in.smallSine = _mm_castsi128_pd(_mm_set_epi64x(static_cast<std::int64_t>(b.smallSine),
                                                           static_cast<std::int64_t>(a.smallSine)));
            Lanes lanes;
            Combine(in, lanes);
            for (int lane = 0; lane < 2; ++lane) {
                long double cosine;
                cosines[i + lane] = Settled(lanes.high[lane], lanes.low[lane], lanes.bound[lane],
                                            cosine)
                                        ? Real(cosine)
                                        : SinCos(angles[i + lane]).cos;  // the other paths
            }
            continue;
        }
        cosines[i] = SinCos(angles[i]).cos;
        cosines[i + 1] = SinCos(angles[i + 1]).cos;
    }
    if (i < angles.size())
        cosines[i] = SinCos(angles[i]).cos;
}

const FastPath fastPath = ProcessorHasFma() ? FastSinCosWithFma : nullptr;

}  // namespace phugoid::trigonometry
