// The period of Q between two minima, the cosine sums over the following period and the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "experiments/OscillationAnalysis.h"
#include "tests/experiments/RecordingOutputs.h"

using namespace phugoid;
using test::SameBits;

namespace {

const SubStepDivisor<Real> oneSubStep(1);

// A state and its angle's sine and cosine.
KnownState At(Real Y, Real Q) { return KnownState::Of({Y, Q}); }

// With speed 0.5, dQ/dt = (0.25 − cos Q) ÷ 0.5 is negative near Q = 0 and positive near |Q| = 3.
const Real speed = 0.5L;

class Analysis : public ::testing::Test {
protected:
    // A sub-step over which dQ/dt turns from negative to positive while Q falls to Q1.
    void Minimum(Real t, Real Q1, std::int32_t i = 1, std::int32_t N1 = 4)
    {
        analysis.ObserveSubStep(At(speed, 0), At(speed, Q1), t, i, SubStepDivisor<Real>(N1), 0.25L);
    }
    // A sub-step with no minimum: dQ/dt stays negative.
    void Plain(Real t, std::int32_t i = 1, std::int32_t N1 = 4)
    {
        analysis.ObserveSubStep(At(speed, 0), At(speed, 0.1L), t, i, SubStepDivisor<Real>(N1),
                                0.25L);
    }

    RecordingRecords records;
    OscillationAnalysis analysis{records};
};

TEST_F(Analysis, TheTestNeedsASignChangeAndAFallingAngle)
{
    analysis.BeginRun(1);
    // A sign change while Q rises.
    analysis.ObserveSubStep(At(speed, -3), At(speed, 0), 1, 1, oneSubStep, 0.25L);
    Plain(2);
    // The first minimum.
    analysis.ObserveSubStep(At(speed, 0), At(speed, -3), 3, 1, oneSubStep, 0.25L);
    // Q falls with no sign change.
    analysis.ObserveSubStep(At(speed, 0.2L), At(speed, 0.1L), 4, 1, oneSubStep, 0.25L);
    analysis.EndRun();
    EXPECT_TRUE(records.records.empty()) << "one minimum gives no period";
}

TEST_F(Analysis, AMinimumInTheFirstIntervalIsIgnored)
{
    analysis.BeginRun(1);
    Minimum(0, -3.1L);
    Minimum(1, -3);
    Minimum(3, -2.9L);
    analysis.EndRun();
    ASSERT_EQ(records.records.size(), 1u);
    EXPECT_TRUE(SameBits(records.records[0].amplitude, 2.9L));
    EXPECT_TRUE(SameBits(records.records[0].ratio, 1)) << "f = 1";
}

TEST_F(Analysis, TwoMinimaInOneIntervalGiveNoPeriod)
{
    analysis.BeginRun(20);
    Minimum(1, -3, 1);
    Minimum(1, -3, 2);
    Plain(2);
    analysis.EndRun();
    EXPECT_TRUE(records.records.empty());
}

TEST_F(Analysis, NoCoefficientsWithAPeriodIsAnInvalidOperation)
{
    for (std::int32_t f : {0, -5}) {
        analysis.BeginRun(f);
        Minimum(1, -3);
        Minimum(2, -3);
        EXPECT_THROW(analysis.EndRun(), EInvalidOp);
    }
    EXPECT_TRUE(records.records.empty());
}

// The sums take the sub-steps from the one that reveals the second minimum (t2 = 3, T = 2) to
// the last of an interval that starts before t2 + T = 5: what lies before or after changes
// nothing, while every sub-step inside counts.
TEST_F(Analysis, SumsRunOverOnePeriodFromTheSecondMinimum)
{
    const auto record = [&](bool outside, bool last) {
        analysis.BeginRun(2);
        if (outside)
            Plain(0.5L);
        Minimum(1, -3);
        if (outside)
            Plain(2);  // between the minima
        Minimum(3, -2.9L, 2);
        Minimum(4, -10);  // no further minimum is recorded
        if (last)
            Plain(4.75L, 3);
        if (outside) {
            Plain(5);  // from t2 + T on
            Plain(7);
        }
        analysis.EndRun();
        return records.records.back();
    };
    const Record all = record(true, true);
    EXPECT_TRUE(SameBits(all.amplitude, 2.9L)) << "|Q| at the second minimum";
    const Record inside = record(false, true);
    EXPECT_TRUE(SameBits(all.ratio, inside.ratio)) << "nothing outside the period is summed";
    EXPECT_FALSE(SameBits(all.ratio, record(true, false).ratio)) << "t = 4.75 is summed";
    EXPECT_GT(all.ratio, Real(0));
    EXPECT_LT(all.ratio, Real(1));
}

TEST_F(Analysis, EveryRunStartsFromNothing)
{
    analysis.BeginRun(3);
    Minimum(1, -3);
    Minimum(2, -2.5L);
    Plain(2.5L);
    analysis.EndRun();
    analysis.BeginRun(3);
    Minimum(1, -3);
    Minimum(2, -2.5L);
    Minimum(2.5L, -3);  // interrupted: the run stops before its end
    analysis.BeginRun(3);
    Minimum(1, -3);
    Minimum(2, -2.5L);
    Plain(2.5L);
    analysis.EndRun();
    ASSERT_EQ(records.records.size(), 2u);
    EXPECT_TRUE(SameBits(records.records[0].ratio, records.records[1].ratio));
    EXPECT_TRUE(SameBits(records.records[0].amplitude, records.records[1].amplitude));
}

// A fault in an angle or a term is raised as checked arithmetic raises it: an angle beyond the
// extended range (k × 6.28 × τ for the second coefficient, the period being near 10^4931), and a
// sum beyond the doubles (Q near −10^4000).
TEST_F(Analysis, AFaultInAnAngleOrASumIsRaised)
{
    analysis.BeginRun(2);
    Minimum(1, -3);
    EXPECT_THROW(Minimum(1e4931L, -2.9L), EOverflow) << "the second angle";
    analysis.BeginRun(2);
    Minimum(1, -3);
    EXPECT_THROW(Minimum(3, -1e4000L), EOverflow) << "the first sum";
}

// An interval of the period, from t = 3.25 (t2 = 3, T = 2), of 5000 sub-steps: its sums set apart
// and made in pieces, last piece first, give the record of the sums made in the pass. With f = 7
// the pieces hold two coefficients, the last one one; with f = 100, eight, the last one four.
TEST_F(Analysis, SumsSetApartGiveTheBitsOfThoseOfThePass)
{
    std::vector<KnownState> subSteps;
    for (std::int32_t i = 1; i <= 5000; ++i)
        subSteps.push_back(At(speed + Real(i) / 8192, Real(i) / 700 - 3));
    const SubStepDivisor<Real> N1(static_cast<std::int32_t>(subSteps.size()));
    struct Case {
        std::int32_t f;
        std::int32_t pieces;
        std::int32_t asksPerPiece;  // every 8192 terms
    };
    for (const Case& c : {Case{7, 4, 1}, Case{100, 13, 4}}) {
        SCOPED_TRACE("f = " + std::to_string(c.f));
        const auto record = [&](bool apart) {
            analysis.BeginRun(c.f);
            Minimum(1, -3);
            Minimum(3, -2.9L);
            if (apart) {
                const std::int32_t pieces = analysis.SetSumsApart(3.25L, subSteps, 0.25L);
                EXPECT_EQ(pieces, c.pieces);
                std::int32_t asked = 0;
                for (std::int32_t piece = pieces - 1; piece >= 0; --piece)
                    analysis.SumPieceApart(piece, [&] { return ++asked > 0; });
                EXPECT_EQ(asked, pieces * c.asksPerPiece);
            }
            KnownState start = At(speed, -3);
            for (std::int32_t i = 1; i <= 5000; ++i) {
                analysis.ObserveSubStep(start, subSteps[i - 1], 3.25L, i, N1, 0.25L);
                start = subSteps[i - 1];
            }
            analysis.EndSumsApart();
            analysis.EndRun();
            return records.records.back();
        };
        const Record inPass = record(false);
        const Record inPieces = record(true);
        EXPECT_TRUE(SameBits(inPass.ratio, inPieces.ratio));
        EXPECT_TRUE(SameBits(inPass.amplitude, inPieces.amplitude));
    }
}

// The sums stay in the pass where an interval is not wholly inside a known period, or where an
// operation of the sums could fault, so that the pass raises the fault where it arises.
TEST_F(Analysis, SumsStayInThePassUnlessTheyCanBeSetApart)
{
    struct Case {
        const char* name;
        std::int32_t f;
        bool secondMinimum;
        Real t;
        Real Q;
        std::size_t count;
    };
    for (const Case& c :
         {Case{"no period yet", 3, false, 3.25L, -3, 8}, Case{"from t2 + T on", 3, true, 5, -3, 8},
          Case{"no coefficients", 0, true, 3.25L, -3, 8},
          Case{"no sub-steps kept", 3, true, 3.25L, -3, 0},
          Case{"sums that may leave the doubles", 3, true, 3.25L, -1e308L, 8},
          Case{"an angle of -10^4000", 3, true, 3.25L, -1e4000L, 8}}) {
        SCOPED_TRACE(c.name);
        analysis.BeginRun(c.f);
        Minimum(1, -3);
        if (c.secondMinimum)
            Minimum(3, -2.9L);
        const std::vector<KnownState> subSteps(c.count, At(speed, c.Q));
        EXPECT_EQ(analysis.SetSumsApart(c.t, subSteps, 0.25L), 0);
    }
}

TEST_F(Analysis, AZeroSpeedDividesByZero)
{
    analysis.BeginRun(1);
    EXPECT_THROW(analysis.ObserveSubStep(At(speed, 0), At(0, 1), 1, 1, oneSubStep, 0.25L),
                 EZeroDivide);
}

}  // namespace
