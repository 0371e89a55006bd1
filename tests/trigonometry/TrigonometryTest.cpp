// Sine and cosine: the correctly rounded values, exactly, as GNU MPFR gives them, on the reference
// table (tests/trigonometry/data/trigonometry_table.txt, made by trigonometry_table.py beside it),
// on random angles over the model's range and the whole range, beside the multiples of π/2, on tiny
// and denormal angles and at the end of the range; the same bits whichever function gives them
// (one at a time or many cosines at once) and whichever path decides them (the accurate path,
// which a processor without fused multiply-add takes for every angle, is checked on every set as
// well), and zero beyond the trigonometric range.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>  // before mpfr.h, for its intmax_t functions
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mpfr.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Bits.h"
#include "trigonometry/Trigonometry.h"
#include "trigonometry/TrigonometryFast.h"
#include "trigonometry/TrigonometryFixedPoint.h"

using namespace phugoid;

namespace {

bool SameBits(long double a, long double b) { return test::SameBits(a, b); }

// MPFR's correctly rounded sine and cosine, at the extended format's 64 bits.
SineAndCosine Reference(long double x)
{
    mpfr_t angle, sine, cosine;
    mpfr_inits2(64, angle, sine, cosine, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_ld(angle, x, MPFR_RNDN);
    mpfr_sin_cos(sine, cosine, angle, MPFR_RNDN);
    const SineAndCosine both{mpfr_get_ld(sine, MPFR_RNDN), mpfr_get_ld(cosine, MPFR_RNDN)};
    mpfr_clears(angle, sine, cosine, static_cast<mpfr_ptr>(nullptr));
    return both;
}

// Compares SinCos, Sin, Cos and Cosines, and the accurate path with the exact one behind it, with
// the reference on every angle; the count of mismatches.
int Mismatches(const std::vector<long double>& angles)
{
    const std::vector<Real> reals(angles.begin(), angles.end());
    std::vector<Real> cosines(angles.size());
    Cosines(reals, cosines);
    int mismatches = 0;
    for (std::size_t i = 0; i < angles.size(); ++i) {
        const long double x = angles[i];
        const SineAndCosine expected = Reference(x);
        const SineAndCosine both = SinCos(x);
        const SineAndCosine accurately = trigonometry::SinCosOffTheFastPath(x);
        const bool right = SameBits(both.sin.LongDouble(), expected.sin.LongDouble()) &&
                           SameBits(both.cos.LongDouble(), expected.cos.LongDouble()) &&
                           SameBits(Sin(x).LongDouble(), expected.sin.LongDouble()) &&
                           SameBits(Cos(x).LongDouble(), expected.cos.LongDouble()) &&
                           SameBits(cosines[i].LongDouble(), expected.cos.LongDouble()) &&
                           SameBits(accurately.sin.LongDouble(), expected.sin.LongDouble()) &&
                           SameBits(accurately.cos.LongDouble(), expected.cos.LongDouble());
        if (!right && ++mismatches <= 10)
            ADD_FAILURE() << std::hexfloat << "at " << x << ": sin " << both.sin.LongDouble()
                          << " (not " << expected.sin.LongDouble() << "), cos "
                          << both.cos.LongDouble() << " (not " << expected.cos.LongDouble() << ")";
    }
    return mismatches;
}

// A random extended value with the given exponent range: |x| in [2^low, 2^high), either sign.
long double RandomAngle(std::mt19937_64& random, int low, int high)
{
    const long double significand =
        static_cast<long double>(random() | (1ULL << 63)) * 0x1p-63L;  // in [1, 2)
    const int exponent = low + static_cast<int>(random() % static_cast<unsigned>(high - low));
    const long double magnitude = std::ldexp(significand, exponent);
    return random() & 1 ? magnitude : -magnitude;
}

TEST(Trigonometry, TheReferenceTableExactly)
{
    std::ifstream table(TRIGONOMETRY_TABLE);
    ASSERT_TRUE(table) << TRIGONOMETRY_TABLE;
    std::vector<long double> angles;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string angleText, sineText, cosineText;
        fields >> angleText >> sineText >> cosineText;
        const long double angle = std::strtold(angleText.c_str(), nullptr);
        // The table's own values, computed at 320 bits by other means, agree with MPFR's.
        const SineAndCosine expected = Reference(angle);
        ASSERT_TRUE(SameBits(std::strtold(sineText.c_str(), nullptr), expected.sin.LongDouble()));
        ASSERT_TRUE(SameBits(std::strtold(cosineText.c_str(), nullptr), expected.cos.LongDouble()));
        angles.push_back(angle);
    }
    EXPECT_GT(angles.size(), 8000u);
    EXPECT_EQ(Mismatches(angles), 0);
}

TEST(Trigonometry, RandomAnglesOverTheModelsRangeAndTheWholeRange)
{
    std::mt19937_64 random(20261215);
    std::vector<long double> angles;
    // Uniformly below 2^12, and over its scales.
    std::uniform_real_distribution<long double> model(-4096.0L, 4096.0L);
    for (int i = 0; i < 600000; ++i)
        angles.push_back(model(random));
    for (int i = 0; i < 400000; ++i)
        angles.push_back(RandomAngle(random, -40, 12));
    // Every scale below 2^63.
    for (int i = 0; i < 100000; ++i)
        angles.push_back(RandomAngle(random, -40, 63));
    EXPECT_EQ(Mismatches(angles), 0);
    // Over the model's range the fast path, where the processor has it, decides nearly all;
    // the exact path serves at most a handful.
    const std::uint64_t accurateBefore = trigonometry::accuratePathCalls.load();
    const std::uint64_t exactBefore = trigonometry::exactPathCalls.load();
    for (std::size_t i = 0; i < 600000; ++i)
        SinCos(angles[i]);
    if (trigonometry::ProcessorHasFma()) {
        EXPECT_LT(trigonometry::accuratePathCalls.load() - accurateBefore, 6000u);
    }
    EXPECT_LT(trigonometry::exactPathCalls.load() - exactBefore, 10u);
}

// The extended values nearest to kπ/2 and their neighbours, where sine or cosine comes close to 0
// and the reduction must know the angle's distance from kπ/2 to its last bits.
TEST(Trigonometry, BesideTheMultiplesOfHalfPi)
{
    mpfr_t multiple, halfPi;
    mpfr_inits2(256, multiple, halfPi, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(halfPi, MPFR_RNDN);
    mpfr_div_2ui(halfPi, halfPi, 1, MPFR_RNDN);
    const auto nearest = [&](unsigned long long k) {
        mpfr_mul_ui(multiple, halfPi, static_cast<unsigned long>(k), MPFR_RNDN);
        return mpfr_get_ld(multiple, MPFR_RNDN);
    };
    std::vector<unsigned long long> ks;
    for (unsigned long long k = 1; k <= 100000; ++k)
        ks.push_back(k);
    for (unsigned long long k :
         {1ULL << 30, (1ULL << 31) + 1, 1000000000000ULL, 300000000000000000ULL, 1ULL << 40,
          (1ULL << 52) + 7, (1ULL << 60) + 12345, 5871781006564002453ULL})
        ks.push_back(k);
    std::vector<long double> angles;
    for (unsigned long long k : ks) {
        long double x = nearest(k);
        for (int step = 0; step < 2; ++step)
            x = std::nextafter(x, 0.0L);
        for (int neighbour = -2; neighbour <= 2; ++neighbour, x = std::nextafter(x, HUGE_VALL))
            if (std::fabs(x) < trigonometricLimit) {
                angles.push_back(x);
                angles.push_back(-x);
            }
    }
    mpfr_clears(multiple, halfPi, static_cast<mpfr_ptr>(nullptr));
    EXPECT_EQ(Mismatches(angles), 0);
}

TEST(Trigonometry, TinyAndDenormalAnglesAndTheEndOfTheRange)
{
    std::mt19937_64 random(4711);
    std::vector<long double> angles = {0x1p-32L,    std::nextafter(0x1p-32L, 0.0L),
                                       0x1.8p-32L,  0x1p-31L,
                                       0x1p-16382L, std::nextafter(0x1p-16382L, 0.0L),
                                       0x1p-16445L, std::nextafter(trigonometricLimit, 0.0L)};
    // Around the point below which sin x rounds to x and cos x to 1.
    for (int i = 0; i < 20000; ++i)
        angles.push_back(RandomAngle(random, -36, -28));
    // Denormal angles, and normal ones down to the smallest.
    for (int i = 0; i < 1000; ++i) {
        angles.push_back(static_cast<long double>(random() >> 1) * 0x1p-16445L);
        angles.push_back(RandomAngle(random, -16382, -100));
    }
    EXPECT_EQ(Mismatches(angles), 0);
    for (long double x : {0x1p-33L, -0x1p-40L, 0x1p-16445L}) {
        EXPECT_TRUE(SameBits(Sin(x).LongDouble(), x)) << x;
        EXPECT_EQ(Cos(x).LongDouble(), 1.0L) << x;
    }
    EXPECT_TRUE(SameBits(Sin(-0.0L).LongDouble(), -0.0L));
    EXPECT_EQ(Cos(0).LongDouble(), 1.0L);
}

TEST(Trigonometry, ZeroFrom2To63On)
{
    const long double limit = trigonometricLimit;
    for (long double angle : {limit, -limit, limit * 2, LDBL_MAX, -LDBL_MAX}) {
        EXPECT_EQ(Sin(angle).LongDouble(), 0.0L) << angle;
        EXPECT_EQ(Cos(angle).LongDouble(), 0.0L) << angle;
        EXPECT_EQ(SinCos(angle).sin.LongDouble(), 0.0L) << angle;
        EXPECT_EQ(SinCos(angle).cos.LongDouble(), 0.0L) << angle;
        const std::vector<Real> angles{angle};
        std::vector<Real> cosines{1};
        Cosines(angles, cosines);
        EXPECT_EQ(cosines[0].LongDouble(), 0.0L) << angle;
    }
}

// The exact |sin x| or |cos x| at 320 bits, and its sign.
struct ExactValue {
    mpfr_t value;
    ExactValue(long double x, bool sine)
    {
        mpfr_t angle;
        mpfr_inits2(320, angle, value, static_cast<mpfr_ptr>(nullptr));
        mpfr_set_ld(angle, std::fabs(x), MPFR_RNDN);
        sine ? mpfr_sin(value, angle, MPFR_RNDN) : mpfr_cos(value, angle, MPFR_RNDN);
        mpfr_clear(angle);
    }
    ~ExactValue() { mpfr_clear(value); }
};

// Angles to test the paths' bounds on: over the model's range and the whole range, and the
// extended values nearest to multiples of π/2, the first 2000 and 1000 from 100000 on.
std::vector<long double> BoundTestAngles(int high)
{
    std::mt19937_64 random(1234);
    std::vector<long double> angles;
    for (int i = 0; i < 20000; ++i) {
        angles.push_back(RandomAngle(random, -32, 12));
        angles.push_back(RandomAngle(random, -32, high));
    }
    mpfr_t multiple;
    mpfr_init2(multiple, 256);
    // Below 2^12 and above, where the two reductions of the fast path take them.
    std::vector<unsigned long> ks;
    for (unsigned long k = 1; k <= 2000; ++k)
        ks.push_back(k);
    for (unsigned long k = 100000; k < 101000; ++k)
        ks.push_back(k);
    for (unsigned long k : ks) {
        mpfr_const_pi(multiple, MPFR_RNDN);
        mpfr_mul_ui(multiple, multiple, k, MPFR_RNDN);
        mpfr_div_2ui(multiple, multiple, 1, MPFR_RNDN);
        angles.push_back(mpfr_get_ld(multiple, MPFR_RNDN));
    }
    mpfr_clear(multiple);
    return angles;
}

// How far an approximation of sin|x| or cos|x| lies from the exact value, in units of its last
// place (before the shift to its leading bit), and whether it has the exact value's sign.
struct Deviation {
    long double units;
    bool signRight;
};

Deviation DeviationOf(const trigonometry::Approximation& a, long double x, bool sine)
{
    const ExactValue exact(x, sine);
    mpfr_t scaled, value, low;
    mpfr_inits2(320, scaled, value, low, static_cast<mpfr_ptr>(nullptr));
    // |exact| · 2^(128 − exponent) against V.
    mpfr_abs(scaled, exact.value, MPFR_RNDN);
    mpfr_mul_2si(scaled, scaled, 128 - a.exponent, MPFR_RNDN);
    mpfr_set_uj(value, static_cast<std::uint64_t>(a.V >> 64), MPFR_RNDN);
    mpfr_mul_2ui(value, value, 64, MPFR_RNDN);
    mpfr_set_uj(low, static_cast<std::uint64_t>(a.V), MPFR_RNDN);
    mpfr_add(value, value, low, MPFR_RNDN);
    mpfr_sub(value, value, scaled, MPFR_RNDN);
    const Deviation deviation{std::fabs(mpfr_get_ld(value, MPFR_RNDN)),
                              a.negative == (mpfr_sgn(exact.value) < 0)};
    mpfr_clears(scaled, value, low, static_cast<mpfr_ptr>(nullptr));
    return deviation;
}

// The fast path's high + low lies within its bound of sin|x| and cos|x|: the bounds worked out
// beside the code hold, with room to spare.
TEST(Trigonometry, TheFastPathsErrorStaysWithinItsBound)
{
    if (!trigonometry::ProcessorHasFma())
        GTEST_SKIP() << "no fused multiply-add: the fast path is not taken here";
    mpfr_t sum, part;
    mpfr_inits2(320, sum, part, static_cast<mpfr_ptr>(nullptr));
    long double worst = 0;  // the largest error found, as a share of its bound
    int checked = 0;
    for (long double x : BoundTestAngles(63)) {
        trigonometry::FastValues values;
        if (!trigonometry::FastValuesWithFma(std::fabs(x), values))
            continue;
        ++checked;
        for (bool sine : {true, false}) {
            const trigonometry::Candidate& c = sine ? values.sine : values.cosine;
            const ExactValue exact(x, sine);
            mpfr_set_d(sum, c.high, MPFR_RNDN);
            mpfr_set_d(part, c.low, MPFR_RNDN);
            mpfr_add(sum, sum, part, MPFR_RNDN);
            mpfr_sub(sum, sum, exact.value, MPFR_RNDN);
            const long double error = std::fabs(mpfr_get_ld(sum, MPFR_RNDN));
            ASSERT_LE(error, c.bound) << std::hexfloat << (sine ? "sin " : "cos ") << x;
            worst = std::max(worst, error / c.bound);
        }
    }
    mpfr_clears(sum, part, static_cast<mpfr_ptr>(nullptr));
    // All but the multiples of π/2 below 2^12, which the fast path hands on at once.
    EXPECT_EQ(checked, 41000);
    EXPECT_LT(worst, 0.5L) << "the bound has room";
}

// The accurate path's value before rounding lies within the error it states.
TEST(Trigonometry, TheAccuratePathsErrorStaysWithinItsBound)
{
    int checked = 0;
    for (long double x : BoundTestAngles(63)) {
        trigonometry::Prepared prepared;
        if (!trigonometry::Prepare(std::fabs(x), prepared))
            continue;
        for (bool sine : {true, false}) {
            const trigonometry::Approximation a = trigonometry::Approximate(prepared, sine);
            const Deviation deviation = DeviationOf(a, x, sine);
            ASSERT_LE(deviation.units, static_cast<long double>(a.error))
                << std::hexfloat << (sine ? "sin " : "cos ") << x;
            ASSERT_TRUE(deviation.signRight) << x;
            ++checked;
        }
    }
    EXPECT_GT(checked, 80000);
}

// Angles whose sine or cosine lies as close to a midpoint between two extended values as the
// angles of one binade allow, some closer than the fast path can tell apart (the exact path
// decides those), some just beyond. Small angles make them: there the fraction of ulps that
// sin x = x − x³/6 + … or 1 − cos x = x²/2 − … carries moves by only about x² per step of x.
TEST(Trigonometry, BesideTheMidpointsBetweenExtendedValues)
{
    mpfr_t angle, value, offset, next, drift;
    mpfr_inits2(320, angle, value, offset, next, drift, static_cast<mpfr_ptr>(nullptr));
    // How far the value at x lies above the nearest midpoint, in ulps of the result.
    const auto offsetAt = [&](mpfr_t result, long double x, bool sine) {
        mpfr_set_ld(angle, x, MPFR_RNDN);
        sine ? mpfr_sin(value, angle, MPFR_RNDN) : mpfr_cos(value, angle, MPFR_RNDN);
        mpfr_mul_2si(result, value, 64 - mpfr_get_exp(value), MPFR_RNDN);  // in [2^63, 2^64)
        mpfr_frac(result, result, MPFR_RNDN);
        mpfr_sub_d(result, result, 0.5, MPFR_RNDN);
    };
    std::mt19937_64 random(99);
    std::vector<long double> angles;
    for (int exponent = -32; exponent <= -18; ++exponent) {
        for (bool sine : {true, false}) {
            long double x =
                std::ldexp(static_cast<long double>(random() | (1ULL << 63)), exponent - 63);
            // Newton's steps along the extended values of the binade: each step of x moves the
            // offset by `drift`, modulo 1.
            for (int step = 0; step < 4; ++step) {
                const long double ulp = std::ldexp(1.0L, std::ilogb(x) - 63);
                offsetAt(offset, x, sine);
                offsetAt(next, x + ulp, sine);
                mpfr_sub(drift, next, offset, MPFR_RNDN);
                mpfr_rint(next, drift, MPFR_RNDN);
                mpfr_sub(drift, drift, next, MPFR_RNDN);
                if (mpfr_zero_p(drift))
                    break;
                mpfr_div(offset, offset, drift, MPFR_RNDN);
                x -= std::nearbyint(mpfr_get_ld(offset, MPFR_RNDN)) * ulp;
            }
            for (int neighbour = -4; neighbour <= 4; ++neighbour)
                angles.push_back(x + neighbour * std::ldexp(1.0L, std::ilogb(x) - 63));
        }
    }
    mpfr_clears(angle, value, offset, next, drift, static_cast<mpfr_ptr>(nullptr));
    const std::uint64_t before = trigonometry::exactPathCalls.load();
    EXPECT_EQ(Mismatches(angles), 0);
    const std::uint64_t exact = trigonometry::exactPathCalls.load() - before;
    EXPECT_GT(exact, 0u) << "some are too close for the other paths";
    EXPECT_LT(exact, 4 * angles.size()) << "others they decide";
}

// The accurate path's tables (sin and cos of jπ/512 in fixed point) and the windows of 2/π that
// both reductions read hold what their definitions give, as MPFR computes them.
TEST(Trigonometry, TheTablesHoldTheirValues)
{
    using trigonometry::UInt128;
    mpfr_t value, scaled;
    mpfr_inits2(400, value, scaled, static_cast<mpfr_ptr>(nullptr));
    // The nearest whole number to value · 2^128, as an unsigned 128-bit number.
    const auto fixed = [&] {
        mpfr_mul_2ui(scaled, value, 128, MPFR_RNDN);
        mpfr_rint(scaled, scaled, MPFR_RNDN);
        mpfr_t high;
        mpfr_init2(high, 400);
        mpfr_div_2ui(high, scaled, 64, MPFR_RNDZ);
        mpfr_trunc(high, high);
        const UInt128 highPart = mpfr_get_uj(high, MPFR_RNDZ);
        mpfr_mul_2ui(high, high, 64, MPFR_RNDN);
        mpfr_sub(scaled, scaled, high, MPFR_RNDN);
        const UInt128 lowPart = mpfr_get_uj(scaled, MPFR_RNDZ);
        mpfr_clear(high);
        return (highPart << 64) | lowPart;
    };
    for (unsigned j = 1; j <= 128; ++j) {
        mpfr_const_pi(value, MPFR_RNDN);
        mpfr_mul_ui(value, value, j, MPFR_RNDN);
        mpfr_div_ui(value, value, 512, MPFR_RNDN);
        mpfr_t angle;
        mpfr_init2(angle, 400);
        mpfr_set(angle, value, MPFR_RNDN);
        mpfr_sin(value, angle, MPFR_RNDN);
        EXPECT_TRUE(fixed() == trigonometry::tableSine[j]) << j;
        mpfr_cos(value, angle, MPFR_RNDN);
        EXPECT_TRUE(fixed() == trigonometry::tableCosine[j]) << j;
        mpfr_clear(angle);
    }
    // 2/π's windows: for the exponent e, its bits from e − 64 after the point on.
    for (int e = -32; e <= 62; ++e) {
        mpfr_const_pi(value, MPFR_RNDN);
        mpfr_ui_div(value, 2, value, MPFR_RNDN);
        mpfr_mul_2si(value, value, e - 65, MPFR_RNDN);  // bit e − 64 at 2^-1
        mpfr_frac(value, value, MPFR_RNDN);
        for (int word = 0; word < 4; ++word) {
            mpfr_mul_2ui(value, value, 64, MPFR_RNDN);
            mpfr_t whole;
            mpfr_init2(whole, 400);
            mpfr_trunc(whole, value);
            EXPECT_EQ(mpfr_get_uj(whole, MPFR_RNDZ), trigonometry::twoOverPiWindows[e + 32][word])
                << e << ", word " << word;
            mpfr_sub(value, value, whole, MPFR_RNDN);
            mpfr_clear(whole);
        }
    }
    mpfr_clears(value, scaled, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace
