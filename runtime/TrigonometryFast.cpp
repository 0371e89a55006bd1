#include "runtime/TrigonometryFast.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>

#include "runtime/Trigonometry.h"

namespace phugoid::trigonometry {

namespace {

// π/2 as the nearest double and the nearest double to the rest.
constexpr double halfPiHigh = 0x1.921fb54442d18p+0;
constexpr double halfPiLow = 0x1.1a62633145c07p-54;

// The fast path (see Trigonometry.h), with the processor's fused multiply-add: a product's
// rounding error is then one fma away, exactly.
//
// The reduction is the accurate path's, in integers: |x|·2/π = 4n + k + f, with |f| to within
// 2^-127.9, and the table point j/256 nearest to |f|, u = |f| − j/256, |u| ≤ 2^-9. u goes over
// into two doubles exactly but for the bits below 2^-115 that they leave out, and v = (π/2)·u
// into uh·Ph + its fma error + the cross terms, to within 2^-111. With the table's sine and
// cosine at c = π/2 · j/256, each a double and a double rest (to within 2^-106):
//   sin θ = S + C·v − S·q2 − C·q3,   cos θ = C − S·v − C·q2 + S·q3,
// q2 = 1 − cos v = v²/2 − v⁴/24 + v⁶/720 − …, q3 = v − sin v = v³/6 − v⁵/120 + v⁷/5040 − …,
// both of the shape X + Y·w − X·q2 − Y·q3(w) with (X, Y, w) = (S, C, v) or (C, S, −v).
//
// Errors, with u = 2^-53 the double rounding: Y·w and X·q2 are kept in two parts (their errors
// near 2^-100); q3 ≤ 2^-27.6 to within 4u, and Y·q3 with its rounding and Y's rest, 2^-77.6; the
// rest, terms below 2^-53 and Y·q3, summed with one rounding of at most 2^-80.6 after Y·q3;
// q2's smaller terms to within 2^-89 and what its series leaves out, 2^-82; the two leading sums
// are exact (Fast2Sum: |Y·w| ≤ |X|/2 for j ≥ 1, X_high is 0 or 1 at j = 0). Together below
// 2^-77, so 2^-76 bounds them, with the test's own rounding of low ± bound (2^-117). At j = 0 the
// sine is v − q3, small with v: its errors but v's 2^-111 are relative to it, below 2^-70 of it.
//
// The two values are worked out side by side, sin θ in the first lane and cos θ in the second.
// x's sign does not matter here.
__attribute__((target("fma"))) inline void Theta(long double x, FastTheta& theta)
{
    std::uint64_t m;
    int e;
    Decompose(x, m, e);
    Reduce<false>(m, e, theta.reduced);
    const TableRest rest = RestFromTable(theta.reduced.fraction);

    // |u| as two whole numbers of at most 53 bits (2^62 and 2^115 its units), converted exactly;
    // π/2 is scaled by the units and takes u's sign, so that v = (π/2)·u costs one product.
    const UInt128 uMagnitude = rest.magnitude;  // ≤ 2^119
    const double uHigh = static_cast<double>(static_cast<std::int64_t>(uMagnitude >> 66));
    const double uLow =
        static_cast<double>(static_cast<std::int64_t>((uMagnitude >> 13) & ((1ULL << 53) - 1)));
    const double sign = rest.negative ? -1.0 : 1.0;
    const double piHigh = sign * (halfPiHigh * 0x1p-62);
    const double piLow = sign * (halfPiLow * 0x1p-62);
    const double vh = piHigh * uHigh;
    const double vl =
        std::fma(piHigh, uHigh, -vh) + std::fma(piHigh * 0x1p-53, uLow, piLow * uHigh);

    // The series' smaller terms with fused steps, in Estrin's order for a shorter chain.
    const double vv = vh * vh;
    const double v4 = vv * vv;
    const double vve = std::fma(vh, vh, -vv) + 2 * vh * vl;
    const double q2h = 0.5 * vv;
    const double q2l = std::fma(-v4, std::fma(-vv, 1.0 / 720, 1.0 / 24), 0.5 * vve);
    const double q3 = std::fma(vh * vv, std::fma(v4, 1.0 / 5040, std::fma(-vv, 1.0 / 120, 1.0 / 6)),
                               0.5 * vv * vl);

    const FastTablePoint& point = fastTable[rest.j];
    const __m128d xHigh = _mm_load_pd(&point.sineHigh);  // S, C
    const __m128d xLow = _mm_load_pd(&point.sineLow);
    const __m128d yHigh = _mm_shuffle_pd(xHigh, xHigh, 1);  // C, S
    const __m128d yLow = _mm_shuffle_pd(xLow, xLow, 1);
    const __m128d w = _mm_set_pd(-1.0, 1.0);
    const __m128d wh = _mm_mul_pd(w, _mm_set1_pd(vh));
    const __m128d wl = _mm_mul_pd(w, _mm_set1_pd(vl));
    // Y·w in two parts.
    const __m128d p = _mm_mul_pd(yHigh, wh);
    const __m128d pl = _mm_add_pd(_mm_fmsub_pd(yHigh, wh, p),
                                  _mm_fmadd_pd(yHigh, wl, _mm_mul_pd(yLow, wh)));
    // X + Y·w, exactly in two parts.
    const __m128d h1 = _mm_add_pd(xHigh, p);
    const __m128d e1 = _mm_sub_pd(p, _mm_sub_pd(h1, xHigh));
    // X·q2 in two parts.
    const __m128d q2High = _mm_set1_pd(q2h);
    const __m128d xq = _mm_mul_pd(xHigh, q2High);
    const __m128d xql = _mm_add_pd(_mm_fmsub_pd(xHigh, q2High, xq),
                                   _mm_fmadd_pd(xHigh, _mm_set1_pd(q2l), _mm_mul_pd(xLow, q2High)));
    const __m128d h2 = _mm_sub_pd(h1, xq);
    const __m128d e2 = _mm_sub_pd(_mm_sub_pd(h1, h2), xq);
    // Y·q3(w), q3 odd, goes with the rest.
    const __m128d yq = _mm_mul_pd(yHigh, _mm_mul_pd(w, _mm_set1_pd(q3)));
    const __m128d low = _mm_sub_pd(_mm_add_pd(_mm_add_pd(e1, e2), _mm_add_pd(_mm_sub_pd(pl, xql), xLow)),
                                   yq);
    double highs[2];
    double lows[2];
    _mm_storeu_pd(highs, h2);
    _mm_storeu_pd(lows, low);
    theta.sine = {highs[0], lows[0], rest.j == 0 ? std::fabs(highs[0]) * 0x1p-68 + 0x1p-109
                                                 : 0x1p-76};
    theta.cosine = {highs[1], lows[1], 0x1p-76};
}

// The signs of sin|x| and cos|x| by the quadrant k and the sign of f (index 2k + f < 0): sin|x| is
// ±sin θ for an even quadrant, ±cos θ for an odd one, cos|x| the other way round.
constexpr double sineSigns[8] = {1, -1, 1, 1, -1, 1, -1, -1};
constexpr double cosineSigns[8] = {1, 1, -1, 1, -1, -1, 1, -1};

__attribute__((target("fma"))) bool FastSinCosWithFma(long double x, long double& sine,
                                                      long double& cosine)
{
    std::uint16_t signAndExponent;
    std::memcpy(&signAndExponent, reinterpret_cast<const unsigned char*>(&x) + 8,
                sizeof signAndExponent);
    const int e = (signAndExponent & 0x7fff) - 16383;
    if (e < -32 || e > 62)  // below tinyAngle, or beyond the trigonometric range
        return false;
    FastTheta theta;
    Theta(x, theta);
    // The value high + low rounds to, when every value within the bound rounds to it too; the
    // quadrant then picks without branches, as it follows no pattern.
    long double settled[2];
    bool decided = true;
    const Candidate* candidates[2] = {&theta.sine, &theta.cosine};
    for (int lane = 0; lane < 2; ++lane) {
        const long double high = candidates[lane]->high;
        const long double low = candidates[lane]->low;
        const long double bound = candidates[lane]->bound;
        settled[lane] = high + (low + bound);
        decided &= settled[lane] == high + (low - bound);
    }
    if (!decided)
        return false;
    const unsigned odd = theta.reduced.quadrant & 1;
    const unsigned index = 2 * theta.reduced.quadrant + theta.reduced.negative;
    const double xSign = signAndExponent >> 15 ? -1.0 : 1.0;  // sin(−x) = −sin x
    sine = settled[odd] * (sineSigns[index] * xSign);
    cosine = settled[odd ^ 1] * cosineSigns[index];
    return true;
}

}  // namespace

bool ProcessorHasFma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
}

void ThetaWithFma(long double magnitude, FastTheta& theta) { Theta(magnitude, theta); }

const FastPath fastPath = ProcessorHasFma() ? FastSinCosWithFma : nullptr;

}  // namespace phugoid::trigonometry
