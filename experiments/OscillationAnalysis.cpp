#include "experiments/OscillationAnalysis.h"

#include <algorithm>

#include "runtime/UncheckedReal.h"

namespace phugoid {

void OscillationAnalysis::BeginRun(std::int32_t coefficients)
{
    f = coefficients;
    endBefore = {};
    t1 = 0;
    t2 = 0;
    T = 0;
    A.fill(0.0);
    const std::size_t count = f > 0 ? static_cast<std::size_t>(f) : 0;
    angles.assign(count, 0);
    cosines.assign(count, 0);
    sums.assign(count, 0);
    harmonics.resize(count);
    for (std::int32_t k = 1; k <= f; ++k)
        harmonics[static_cast<std::size_t>(k - 1)] = Real(k) * 6.28L;
}

void OscillationAnalysis::ObserveSubStep(const KnownState& start, const KnownState& end, Real t,
                                         std::int32_t i, const SubStepDivisor<Real>& N1, Real dt)
{
    const Real Q1 = end.Q;
    // dQ/dt changes sign over the sub-step while Q falls: a minimum of Q. A sub-step starts where
    // the one before ended, so dQ/dt at its start was worked out then.
    const bool known = endBefore.known && start.Y == endBefore.Y && start.trig.cos == endBefore.cos;
    const Real startSlope = known ? endBefore.slope : DerivQFromCosine(start.trig.cos, start.Y);
    const Real endSlope = DerivQFromCosine(end.trig.cos, end.Y);
    endBefore = {true, end.Y, end.trig.cos, endSlope};
    const bool minimum = endSlope * startSlope < 0 && Q1 < start.Q;

    // The second minimum is tested first, so that one sub-step never supplies both. A time of 0
    // means "not found", so a minimum in the first interval does not count.
    if (t1 != 0 && t2 == 0 && minimum) {
        t2 = t;
        amplitude = Abs(Q1);
    }
    if (t1 == 0 && minimum)
        t1 = t;

    if (t1 == 0 || t2 == 0)
        return;
    T = t2 - t1;
    if (!(t < t2 + T))
        return;
    // The time at the end of the sub-step, counted from the start of the run, and the factor
    // (2 ÷ T) × Q1 are the same for every k. The cosines are taken all at once, so that they
    // overlap; a fault in an angle or a term ends the run, whose sums are then not used.
    const Real tau = t + (Real(i) * dt) / N1;
    const Real weight = (2 / T) * Q1;
    if (f <= 0)
        return;
    const std::size_t count = static_cast<std::size_t>(f);
    // The angles, and then the terms with their sums, are each a stretch of unchecked arithmetic:
    // where one flags a fault, it is made again checked, which raises the error at its operation,
    // so that the errors are those of checking every operation.
    UncheckedReal time = tau;
    FaultFlags::Clear(time);
    for (std::size_t k = 0; k < count; ++k)
        angles[k] = Real((time * UncheckedReal(harmonics[k])) / UncheckedReal(T));
    if (FaultFlags::Raised(angles[count - 1])) [[unlikely]]
        for (std::size_t k = 0; k < count; ++k)
            angles[k] = (tau * harmonics[k]) / T;
    Cosines(angles, cosines);
    const SubStepDivisor<UncheckedReal> perSubStep(N1);
    UncheckedReal factor = weight;
    FaultFlags::Clear(factor);
    for (std::size_t k = 0; k < count; ++k) {
        const UncheckedReal term =
            ((UncheckedReal(cosines[k]) * factor) * UncheckedReal(dt)) / perSubStep;
        sums[k] = static_cast<double>((term + UncheckedReal(FromDouble(A[k + 1]))).LongDouble());
    }
    if (FaultFlags::Raised(sums[count - 1])) [[unlikely]]
        for (std::size_t k = 0; k < count; ++k) {
            const Real term = ((cosines[k] * weight) * dt) / N1;
            sums[k] = ToDouble(term + FromDouble(A[k + 1]));
        }
    std::copy(sums.begin(), sums.end(), A.begin() + 1);
}

void OscillationAnalysis::EndRun()
{
    if (!(T > 0))
        return;
    Real sumOfSquares = 0;
    for (std::int32_t k = 1; k <= f; ++k)
        sumOfSquares = sumOfSquares + FromDouble(A[k]) * FromDouble(A[k]);
    const Real ratio = (FromDouble(A[1]) * FromDouble(A[1])) / sumOfSquares;
    records.AppendRecord(amplitude, ratio);
}

}  // namespace phugoid
