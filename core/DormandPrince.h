// Dormand–Prince 5(4): the standard seven-stage pair with first same as last. A step of length h
// advances with the fifth-order solution and estimates its error as the difference of the
// embedded fourth-order one, and the next step's length follows that estimate (StepFactor).
//
// Each stage's increments are (derivative × h), the speed's first; a stage's point is the start
// plus the sum of its coefficients times the increments, added from the first stage on, leaving
// out the coefficients that are 0. The coefficients are the extended values nearest to the
// tableau's fractions.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "core/States.h"

namespace phugoid {

namespace dormandPrince {

inline constexpr std::size_t stages = 7;
using Row = std::array<long double, stages>;

// a[i][j]: the weight of stage j + 1's increments in stage i + 1's point.
inline constexpr std::array<Row, stages> a = {{
    {},
    {1.0L / 5},
    {3.0L / 40, 9.0L / 40},
    {44.0L / 45, -56.0L / 15, 32.0L / 9},
    {19372.0L / 6561, -25360.0L / 2187, 64448.0L / 6561, -212.0L / 729},
    {9017.0L / 3168, -355.0L / 33, 46732.0L / 5247, 49.0L / 176, -5103.0L / 18656},
    {35.0L / 384, 0, 500.0L / 1113, 125.0L / 192, -2187.0L / 6784, 11.0L / 84},
}};
// The fifth-order solution's weights: the seventh stage's point is that solution.
inline constexpr Row b = a[6];
// The fifth-order weights less the embedded fourth-order ones.
inline constexpr Row e = {71.0L / 57600,      0,           -71.0L / 16695, 71.0L / 1920,
                          -17253.0L / 339200, 22.0L / 525, -1.0L / 40};

}  // namespace dormandPrince

// One step: the end state (the fifth-order solution) with its sine and cosine, and the estimate
// of its error in each variable.
template <class Number>
struct DormandPrinceResult {
    KnownState end;
    Number errorY;
    Number errorQ;

    // The larger of the two magnitudes, which the tolerance bounds.
    Real Error() const
    {
        const Real dY = Abs(Real(errorY));
        const Real dQ = Abs(Real(errorQ));
        return dY > dQ ? dY : dQ;
    }
};

template <class Number = Real>
DormandPrinceResult<Number> DormandPrinceStep(const ModelState& model, const KnownState& start,
                                              Number h)
{
    using namespace dormandPrince;
    const Number y0 = start.Y;
    const Number q0 = start.Q;
    std::array<Number, stages> kY;
    std::array<Number, stages> kQ;
    // The weighted sum of the increments of the stages before `count`, for weights `w`.
    const auto sum = [](const Row& w, const std::array<Number, stages>& k, std::size_t count) {
        Number total = 0;
        bool first = true;
        for (std::size_t j = 0; j < count; ++j) {
            if (w[j] == 0)
                continue;
            const Number term = Number(w[j]) * k[j];
            total = first ? term : total + term;
            first = false;
        }
        return total;
    };
    KnownState point = start;
    for (std::size_t i = 0; i < stages; ++i) {
        if (i > 0) {
            const Number y = y0 + sum(a[i], kY, i);
            const Number q = q0 + sum(a[i], kQ, i);
            point = {y, q, SinCos(q)};
        }
        kY[i] = DerivYFromSine<Number>(model, point.trig.sin, point.Y) * h;
        kQ[i] = DerivQFromCosine<Number>(point.trig.cos, point.Y) * h;
    }
    return {point, sum(e, kY, stages), sum(e, kQ, stages)};
}

// The same step of dt ÷ n, as a sub-step of a walk with a fixed count: its fifth-order solution.
template <class Number = Real>
inline SpeedAndAngle DormandPrinceSubStep(const ModelState& model, const KnownState& start,
                                          const SubStepDivisor<Number>& n)
{
    const KnownState end = DormandPrinceStep<Number>(model, start, Number(model.dt) / n).end;
    return {end.Y, end.Q};
}

// What the step length is multiplied by after a step whose error estimate is `err`:
// min(5, max(0.2, 0.9·(Emax ÷ err)^(1/5))), 5 for an error of 0. It is worked out in doubles with
// their basic operations only (the fifth root by Newton's iteration), so that every processor
// finds the same factor.
inline long double StepFactor(Real err, Real Emax)
{
    constexpr double largest = 5;
    constexpr double smallest = 0.2;
    constexpr double safety = 0.9;
    // The ratios Emax ÷ err beyond which the factor is at a bound: (0.2 ÷ 0.9)^5, (5 ÷ 0.9)^5.
    constexpr long double lowRatio = 0.000541923152263374485597L;
    constexpr long double highRatio = 5292.36906264289041305E0L;
    const long double error = err.LongDouble();
    const long double tolerance = Emax.LongDouble();
    if (!(error > 0) || tolerance / highRatio >= error)
        return largest;
    if (error * lowRatio >= tolerance)
        return smallest;
    const double ratio = static_cast<double>(tolerance / error);
    // From above the root, the iteration falls to it.
    int exponent;
    std::frexp(ratio, &exponent);
    double root = std::ldexp(1.0, exponent >= 0 ? (exponent + 4) / 5 : -(-exponent / 5));
    for (int i = 0; i < 64; ++i) {
        const double fourth = (root * root) * (root * root);
        const double next = (4 * root + ratio / fourth) / 5;
        if (!(next < root))
            break;
        root = next;
    }
    return std::clamp(safety * root, smallest, largest);
}

}  // namespace phugoid
