// The states that the integrators go from and to: a speed and an angle, the same with the sine and
// cosine of the angle (KnownState), and the sub-step count as a divisor.
#pragma once

#include <cstdint>

#include "core/RightHandSides.h"

namespace phugoid {

struct SpeedAndAngle {
    Real Y;
    Real Q;
};

// A state with the sine and cosine of its angle, computed once for the sub-step that starts there
// and handed on to whatever else needs them.
struct KnownState {
    Real Y;
    Real Q;
    SineAndCosine trig;

    static KnownState Of(SpeedAndAngle state) { return {state.Y, state.Q, SinCos(state.Q)}; }
};

// The sub-step count as a divisor. The refinement's counts are powers of two, and dividing by a
// power of two gives exactly the bits of multiplying by its reciprocal, at a fraction of the cost.
template <class Number>
class SubStepDivisor {
public:
    explicit SubStepDivisor(std::int32_t n)
        : divisor(n),
          powerOfTwo(n > 0 && (n & (n - 1)) == 0),
          reciprocal(powerOfTwo ? 1.0L / static_cast<long double>(n) : 0.0L)
    {}
    // The same count as a divisor of another kind of number.
    template <class Other>
    explicit SubStepDivisor(const SubStepDivisor<Other>& other)
        : divisor(other.divisor.LongDouble()),
          powerOfTwo(other.powerOfTwo),
          reciprocal(other.reciprocal.LongDouble())
    {}
    friend Number operator/(Number x, const SubStepDivisor& n)
    {
        return n.powerOfTwo ? x * n.reciprocal : x / n.divisor;
    }

private:
    template <class>
    friend class SubStepDivisor;

    Number divisor;
    bool powerOfTwo;
    Number reciprocal;
};

}  // namespace phugoid
