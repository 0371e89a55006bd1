#include "experiments/OscillationAnalysis.h"

#include <algorithm>
#include <cmath>

#include "runtime/UncheckedReal.h"

namespace phugoid {

namespace {

// The sums set apart come in some 16 pieces, so that two threads share them evenly, each piece
// an even number of coefficients (Cosines takes two at once), at most 64, so that a sub-step's
// cosines are taken together, as in the pass.
constexpr std::int32_t piecesWanted = 16;
constexpr std::int32_t mostPerPiece = 64;
// How often a piece asks whether to go on: every so many terms.
constexpr std::size_t termsBetweenAsks = 8192;

// The angle of a harmonic k × 6.28 at time τ, (τ × harmonic) ÷ T; the term of its cosine,
// ((cos × factor) × dt) ÷ N1; and a sum with the term added. The pass and the pieces of sums set
// apart make them with these, in Real or unchecked, so that the sums are the same bits.
template <class Number>
Number Angle(Number tau, Real harmonic, Number period)
{
    return (tau * Number(harmonic)) / period;
}

template <class Number>
Number Term(Real cosine, Number factor, Number dt, const SubStepDivisor<Number>& N1)
{
    return ((Number(cosine) * factor) * dt) / N1;
}

double Summed(double sum, UncheckedReal term)
{
    return static_cast<double>((term + UncheckedReal(FromDouble(sum))).LongDouble());
}

}  // namespace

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
    if (apart.pieces > 0)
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
        angles[k] = Real(Angle(time, harmonics[k], UncheckedReal(T)));
    if (FaultFlags::Raised(angles[count - 1])) [[unlikely]]
        for (std::size_t k = 0; k < count; ++k)
            angles[k] = Angle(tau, harmonics[k], T);
    Cosines(angles, cosines);
    const SubStepDivisor<UncheckedReal> perSubStep(N1);
    UncheckedReal factor = weight;
    FaultFlags::Clear(factor);
    for (std::size_t k = 0; k < count; ++k)
        sums[k] = Summed(A[k + 1], Term(cosines[k], factor, UncheckedReal(dt), perSubStep));
    if (FaultFlags::Raised(sums[count - 1])) [[unlikely]]
        for (std::size_t k = 0; k < count; ++k)
            sums[k] = ToDouble(Term(cosines[k], weight, dt, N1) + FromDouble(A[k + 1]));
    std::copy(sums.begin(), sums.end(), A.begin() + 1);
}

std::int32_t OscillationAnalysis::SetSumsApart(Real t, std::span<const KnownState> subSteps,
                                               Real dt)
{
    // In long doubles, which cannot fault here, with bounds that no operation of the sums reaches:
    // |t|, |dt|, |Q| and 1 ÷ T below 2^4000, k × 6.28 below 2^16, so that the times stay below
    // 2^4001, the angles below 2^8017 and the terms below 2^12002; and the sums below 2^1020 with
    // room for their roundings, so that none leaves the doubles.
    const long double limit = 0x1p4000L;
    const long double start = t.LongDouble();
    const long double step = std::fabs(dt.LongDouble());
    const long double period = T.LongDouble();
    if (f <= 0 || t1 == 0 || t2 == 0 || subSteps.empty() || !(std::fabs(start) < limit) ||
        !(step < limit) || !(period > 1 / limit))
        return 0;
    // Every sub-step of the interval lies in the period summed.
    const long double end = t2.LongDouble() + period;
    if (!std::isfinite(end) || !(start < end))
        return 0;
    long double largestQ = 0;
    for (const KnownState& subStep : subSteps)
        largestQ = std::max(largestQ, std::fabs(subStep.Q.LongDouble()));
    if (!(largestQ < limit))
        return 0;
    long double largestSum = 0;
    for (std::int32_t k = 1; k <= f; ++k)
        largestSum = std::max(largestSum, std::fabs(static_cast<long double>(A[k])));
    // The terms of the interval add up to at most (2 ÷ T) × |Q|'s largest × |dt|.
    const long double added = 2 * largestQ * step / period;
    if (!(largestSum + 1.01L * added < 0x1p1020L))
        return 0;
    const std::int32_t perPiece =
        std::clamp((f + 2 * piecesWanted - 1) / (2 * piecesWanted) * 2, 2, mostPerPiece);
    apart = {(f + perPiece - 1) / perPiece, perPiece, subSteps, t, dt, T};
    return apart.pieces;
}

void OscillationAnalysis::SumPieceApart(std::int32_t piece, const std::function<bool()>& goOn)
{
    // The operations of the pass's sums for these coefficients, sub-step by sub-step, in the
    // same order; unchecked, as none of them can fault here.
    const auto first = static_cast<std::size_t>(piece * apart.perPiece);
    const std::size_t count =
        std::min(static_cast<std::size_t>(apart.perPiece), static_cast<std::size_t>(f) - first);
    std::array<Real, mostPerPiece> pieceAngles;
    std::array<Real, mostPerPiece> pieceCosines;
    std::array<double, mostPerPiece> pieceSums{};
    std::copy_n(A.begin() + 1 + first, count, pieceSums.begin());
    const std::span<const KnownState> subSteps = apart.subSteps;
    const SubStepDivisor<UncheckedReal> perSubStep(static_cast<std::int32_t>(subSteps.size()));
    const UncheckedReal t = apart.t;
    const UncheckedReal dt = apart.dt;
    const UncheckedReal period = apart.T;
    const UncheckedReal twoOverT = UncheckedReal(2) / period;
    const std::size_t subStepsBetweenAsks =
        termsBetweenAsks / static_cast<std::size_t>(apart.perPiece);
    for (std::size_t i = 0; i < subSteps.size(); ++i) {
        if (i % subStepsBetweenAsks == subStepsBetweenAsks - 1 && !goOn())
            return;
        const UncheckedReal tau =
            t + (UncheckedReal(static_cast<std::int32_t>(i + 1)) * dt) / perSubStep;
        const UncheckedReal weight = twoOverT * UncheckedReal(subSteps[i].Q);
        for (std::size_t k = 0; k < count; ++k)
            pieceAngles[k] = Real(Angle(tau, harmonics[first + k], period));
        Cosines(std::span(pieceAngles.data(), count), std::span(pieceCosines.data(), count));
        for (std::size_t k = 0; k < count; ++k)
            pieceSums[k] = Summed(pieceSums[k], Term(pieceCosines[k], weight, dt, perSubStep));
    }
    std::copy_n(pieceSums.begin(), count, A.begin() + 1 + first);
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
