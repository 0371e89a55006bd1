// Sine and cosine: within one unit in the last place of reference values computed at 320 bits
// (tests/data/trigonometry_table.py), the same bits whichever function gives them, and zero
// beyond the trigonometric range.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/Trigonometry.h"

using namespace phugoid;

namespace {

// Whether a is b or one of its two neighbours.
bool WithinOneUlp(long double a, long double b)
{
    // Equality needs its own test, since nextafter steps away from a finite b. A NaN on either
    // side compares unequal and so fails.
    return a == b || a == std::nextafter(b, HUGE_VALL) || a == std::nextafter(b, -HUGE_VALL);
}

// Plain == would take 0.0 and -0.0 for the same and a NaN for different from itself. Two NaNs of
// one sign match whatever their payloads.
bool SameBits(long double a, long double b)
{
    return std::signbit(a) == std::signbit(b) && (a == b || (std::isnan(a) && std::isnan(b)));
}

TEST(Trigonometry, WithinOneUlpOfTheReferenceTable)
{
    std::ifstream table(TRIGONOMETRY_TABLE);
    ASSERT_TRUE(table) << TRIGONOMETRY_TABLE;
    std::string line;
    int angles = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string angleText, sineText, cosineText;
        fields >> angleText >> sineText >> cosineText;
        // strtold takes decimal and hexadecimal notation alike and keeps long double precision;
        // text that is no number would give 0.
        const long double angle = std::strtold(angleText.c_str(), nullptr);
        const long double sine = std::strtold(sineText.c_str(), nullptr);
        const long double cosine = std::strtold(cosineText.c_str(), nullptr);
        const SineAndCosine both = SinCos(angle);
        // hexfloat shows the exact value, so that a difference in the last place is visible in the
        // message.
        EXPECT_TRUE(WithinOneUlp(both.sin.LongDouble(), sine))
            << std::hexfloat << "sin " << angle << " = " << both.sin.LongDouble() << ", not "
            << sine;
        EXPECT_TRUE(WithinOneUlp(both.cos.LongDouble(), cosine))
            << std::hexfloat << "cos " << angle << " = " << both.cos.LongDouble() << ", not "
            << cosine;
        ++angles;
    }
    // An empty or shortened table would otherwise pass, with few angles checked or none.
    EXPECT_GT(angles, 8000);
}

TEST(Trigonometry, SinAndCosAreTheValuesOfSinCos)
{
    for (long double angle : {-0.0L, 0.5L, -1.25L, 4.5L, 18.6L, 1e6L, 0x1p40L}) {
        EXPECT_TRUE(SameBits(Sin(angle).LongDouble(), SinCos(angle).sin.LongDouble())) << angle;
        EXPECT_TRUE(SameBits(Cos(angle).LongDouble(), SinCos(angle).cos.LongDouble())) << angle;
    }
    // EXPECT_EQ would accept +0.0 here; SameBits also requires the sign of the zero to be kept.
    EXPECT_TRUE(SameBits(Sin(-0.0L).LongDouble(), -0.0L));
    EXPECT_EQ(Cos(0).LongDouble(), 1.0L);
}

TEST(Trigonometry, ZeroFrom2To63On)
{
    const long double limit = 0x1p63L;
    // The limit itself already gives zero, on both sides, for the cosine too.
    for (long double angle : {limit, -limit, limit * 2, LDBL_MAX, -LDBL_MAX}) {
        EXPECT_EQ(Sin(angle).LongDouble(), 0.0L) << angle;
        EXPECT_EQ(Cos(angle).LongDouble(), 0.0L) << angle;
    }
    // The nearest value inside the range, 2^63 - 0.5 where long double has a 64-bit significand,
    // must still be computed.
    const long double below = std::nextafter(limit, 0.0L);
    EXPECT_NE(Sin(below).LongDouble(), 0.0L);
    // An angle handed back unreduced, about 9.2e18, would pass the test against zero but not this
    // one.
    EXPECT_LE(std::fabs(Sin(below).LongDouble()), 1.0L);
    EXPECT_NE(Cos(below).LongDouble(), 0.0L);
}

}  // namespace
