// Bit-for-bit comparison of extended reals, as the tests demand of every result.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/Real.h"

namespace phugoid::test {

// The ten bytes of the 80-bit values are the same.
inline ::testing::AssertionResult SameBits(Real expected, Real actual)
{
    const long double e = expected.LongDouble();
    const long double a = actual.LongDouble();
    if (std::memcmp(&e, &a, 10) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "expected " << e << ", got " << a;
}

}  // namespace phugoid::test
