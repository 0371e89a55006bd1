// Extended arithmetic without the checks, for the runs' innermost loops. Its operations give the
// bits of Real's, but a fault (overflow, division by zero, an invalid operation) only leaves the
// processor's sticky flag behind. A stretch of such arithmetic is framed by FaultFlags: clear them,
// compute, test them, and when one is raised compute the stretch again with Real, which raises the
// error at the operation that fails. So the errors are exactly Real's, and the common case pays
// for no checks.
#pragma once

#include <cstdint>

#include "runtime/Real.h"

namespace phugoid {

class UncheckedReal {
public:
    constexpr UncheckedReal() = default;
    constexpr UncheckedReal(long double value) : value(value) {}
    constexpr UncheckedReal(std::int32_t value) : value(value) {}
    constexpr UncheckedReal(Real value) : value(value.LongDouble()) {}
    UncheckedReal(double) = delete;

    constexpr long double LongDouble() const { return value; }
    // The value as a Real; finite whenever no fault was flagged.
    constexpr operator Real() const { return value; }

    friend UncheckedReal operator+(UncheckedReal a, UncheckedReal b) { return a.value + b.value; }
    friend UncheckedReal operator-(UncheckedReal a, UncheckedReal b) { return a.value - b.value; }
    friend UncheckedReal operator*(UncheckedReal a, UncheckedReal b) { return a.value * b.value; }
    friend UncheckedReal operator/(UncheckedReal a, UncheckedReal b) { return a.value / b.value; }
    friend constexpr UncheckedReal operator-(UncheckedReal a) { return -a.value; }

private:
    long double value = 0.0L;
};

// The processor's sticky flags of the three faults. `Clear` and `Raised` take the values that the
// stretch of arithmetic starts from and ends with, so that the compiler keeps every operation of
// the stretch between them.
namespace FaultFlags {

template <class Values>
inline void Clear(Values& start)
{
    asm volatile("fnclex" : "+m"(start)::"memory");
}

template <class Values>
inline bool Raised(const Values& end)
{
    std::uint16_t status;
    asm volatile("fnstsw %0" : "=am"(status) : "m"(end) : "memory");
    constexpr std::uint16_t invalid = 0x01, zeroDivide = 0x04, overflow = 0x08;
    return (status & (invalid | zeroDivide | overflow)) != 0;
}

}  // namespace FaultFlags

}  // namespace phugoid
