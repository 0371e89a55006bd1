// The room runtime/: checked extended arithmetic (this header) and its unchecked form, the error
// family, decimal digits, the stop requests, the standard descriptors, the process's signals,
// long records in memory of their own, how much memory the program may use and how many cores
// help a run. The standard library and the system's calls only.
// May use: no other room.
//
// Extended reals: the x87 80-bit format (64-bit mantissa), rounded to nearest with ties to even,
// whose operations raise the run time's errors instead of ever producing an infinity or a NaN.
//
// A Real is always finite. Each operation computes the hardware result and checks it: from finite
// operands a non-finite result can only mean overflow, or for a division, a zero divisor.
// Underflow, denormals and inexact results pass silently.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/Errors.h"

static_assert(std::numeric_limits<long double>::is_iec559 &&
                  std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "long double must be the x87 80-bit extended format");

namespace phugoid {

class Real {
public:
    constexpr Real() = default;
    constexpr Real(long double value) : value(value) {}
    constexpr Real(std::int32_t value) : value(value) {}
    // A double constant such as 6.28 is not the extended value nearest to 6.28: write 6.28L.
    Real(double) = delete;

    constexpr long double LongDouble() const { return value; }

    friend Real operator+(Real a, Real b) { return Checked(a.value + b.value); }
    friend Real operator-(Real a, Real b) { return Checked(a.value - b.value); }
    friend Real operator*(Real a, Real b) { return Checked(a.value * b.value); }
    friend Real operator/(Real a, Real b)
    {
        const long double quotient = a.value / b.value;
        if (!std::isfinite(quotient)) [[unlikely]]
            RaiseDivisionFault(a.value, b.value);
        return quotient;
    }
    friend constexpr Real operator-(Real a) { return Real(-a.value); }

    friend constexpr bool operator==(Real a, Real b) { return a.value == b.value; }
    friend constexpr bool operator<(Real a, Real b) { return a.value < b.value; }
    friend constexpr bool operator<=(Real a, Real b) { return a.value <= b.value; }
    friend constexpr bool operator>(Real a, Real b) { return a.value > b.value; }
    friend constexpr bool operator>=(Real a, Real b) { return a.value >= b.value; }

private:
    static Real Checked(long double result)
    {
        if (!std::isfinite(result)) [[unlikely]]
            RaiseOverflow();
        return result;
    }
    [[noreturn]] static void RaiseDivisionFault(long double dividend, long double divisor);

    long double value = 0.0L;
};

inline Real Abs(Real x) { return std::fabs(x.LongDouble()); }

// Nearest integer, halves to even; EInvalidOp when the result does not fit in 32 bits.
std::int32_t Round(Real x);

// Nearest 64-bit double, ties to even; EOverflow beyond the double range, silent below it.
inline double ToDouble(Real x)
{
    const double converted = static_cast<double>(x.LongDouble());
    if (!std::isfinite(converted)) [[unlikely]]
        RaiseOverflow();
    return converted;
}

// A 64-bit double as an extended real, exactly.
inline Real FromDouble(double x) { return static_cast<long double>(x); }

// Sets this thread's x87 as the arithmetic above expects it: 64-bit precision, rounding to
// nearest, every fault masked so that it leaves an infinity, a NaN or a sticky flag for the
// checks. A process starts that way; a thread that works on a run sets it itself.
inline void UseExtendedArithmetic()
{
    const std::uint16_t controlWord = 0x037F;
    asm volatile("fldcw %0" : : "m"(controlWord));
}

}  // namespace phugoid
