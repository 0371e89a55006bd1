// The right-hand sides and the interval integrators on a model state, and the order of each
// method's convergence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/Integrators.h"
#include "tests/support/Bits.h"

using namespace phugoid;
using test::SameBits;

namespace {

class Core : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.a = 0.1L;
        model.dt = 0.25L;
        Load(4, 4.5L);
    }
    void Load(Real Y, Real Q)
    {
        model.Y = Y;
        model.Q = Q;
    }

    ModelState model;
};

TEST_F(Core, RightHandSidesAtTheDefaultStartingPoint)
{
    EXPECT_TRUE(SameBits(-std::sin(4.5L) - 16.0L * 0.1L, DerivY(model, 4.5L, 4)));
    EXPECT_NEAR(static_cast<double>(DerivY(model, 4.5L, 4).LongDouble()), -0.6225, 1e-4);
    EXPECT_TRUE(SameBits((16.0L - std::cos(4.5L)) / 4.0L, DerivQ(4.5L, 4)));
    EXPECT_NEAR(static_cast<double>(DerivQ(4.5L, 4).LongDouble()), 4.0527, 1e-4);

    EXPECT_TRUE(SameBits(-model.a, DerivY(model, 0, 1)));
    EXPECT_TRUE(SameBits(0, DerivQ(0, 1)));
    EXPECT_TRUE(SameBits(-std::sin(1.25L), DerivY(model, 1.25L, 0)));
}

TEST_F(Core, RightHandSidesFault)
{
    EXPECT_THROW(DerivQ(1.25L, 0), EZeroDivide);
    EXPECT_THROW(DerivQ(0x1p63L, 0), EInvalidOp) << "cosine 0 over speed 0";
    EXPECT_THROW(DerivY(model, 0, 1e2467L), EOverflow) << "the square overflows";
    EXPECT_THROW(DerivQ(0, 1e2467L), EOverflow);
}

TEST_F(Core, BeyondTheTrigonometricRangeOnlyTheSquareRemains)
{
    for (long double Q : {0x1p63L, -0x1p63L, 1e30L}) {
        EXPECT_TRUE(SameBits(-(model.a * 9), DerivY(model, Q, 3)));
        EXPECT_TRUE(SameBits(3, DerivQ(Q, 3)));
    }
}

TEST_F(Core, EulerRunOfOneSubStep)
{
    EulerRun(model, 1);
    EXPECT_TRUE(SameBits(Real(4) + (DerivY(model, 4.5L, 4) * Real(0.25L)) / 1, model.Y));
    EXPECT_TRUE(SameBits(Real(4.5L) + (DerivQ(4.5L, 4) * Real(0.25L)) / 1, model.Q));
    EXPECT_LT(model.Y, Real(4));
    EXPECT_NEAR(static_cast<double>(model.Q.LongDouble()), 5.51, 0.01);
    EXPECT_EQ(model.stepIndex, 2);

    const Real QAfterOne = model.Q;
    Load(4, 4.5L);
    EulerRun(model, 2);
    EXPECT_NEAR(static_cast<double>((QAfterOne - model.Q).LongDouble()), 0.03, 0.01);
    EXPECT_EQ(model.stepIndex, 3);
}

TEST_F(Core, RungeKuttaRunsOfOneAndTwoSubStepsAgreeWithinTheTolerance)
{
    RungeKuttaRun(model, 1);
    const ModelState one = model;
    Load(4, 4.5L);
    RungeKuttaRun(model, 2);
    EXPECT_LT(Abs(model.Y - one.Y), Real(15 * 0.00005L));
    EXPECT_LT(Abs(model.Q - one.Q), Real(15 * 0.00005L));
}

TEST_F(Core, RunsEqualChainedStepsBitForBit)
{
    const SpeedAndAngle single = RungeKuttaStep(model, 4, 4.5L, 1);
    RungeKuttaRun(model, 1);
    EXPECT_TRUE(SameBits(single.Y, model.Y));
    EXPECT_TRUE(SameBits(single.Q, model.Q));

    for (std::int32_t N : {2, 3, 7, 64}) {
        SpeedAndAngle euler{4, 4.5L};
        SpeedAndAngle rungeKutta{4, 4.5L};
        for (std::int32_t i = 0; i < N; ++i) {
            euler = EulerStep(model, euler.Y, euler.Q, N);
            rungeKutta = RungeKuttaStep(model, rungeKutta.Y, rungeKutta.Q, N);
        }
        Load(4, 4.5L);
        EulerRun(model, N);
        EXPECT_TRUE(SameBits(euler.Y, model.Y)) << N;
        EXPECT_TRUE(SameBits(euler.Q, model.Q)) << N;
        EXPECT_EQ(model.stepIndex, N + 1);
        Load(4, 4.5L);
        RungeKuttaRun(model, N);
        EXPECT_TRUE(SameBits(rungeKutta.Y, model.Y)) << N;
        EXPECT_TRUE(SameBits(rungeKutta.Q, model.Q)) << N;
        EXPECT_EQ(model.stepIndex, N + 1);
    }
}

// Without drag, Y³/3 − Y·cos Q stays what it was at the start: its drift after an interval walked
// in N sub-steps is the method's error, which falls 2^order-fold with each doubling of N: halves
// for Euler, fourfold for Heun, sixteenfold for Runge–Kutta, 32-fold for Dormand–Prince.
TEST_F(Core, EachMethodConvergesWithItsOrder)
{
    model.a = 0;
    model.dt = 1;
    const auto invariant = [](SpeedAndAngle state) {
        return (state.Y * state.Y * state.Y) / 3 - state.Y * Cos(state.Q);
    };
    const SpeedAndAngle start{1.5L, 0.3L};
    for (const MethodTraits& traits : methodTable) {
        std::vector<double> drifts;
        for (std::int32_t N : {16, 32, 64, 128}) {
            KnownState state = KnownState::Of(start);
            for (std::int32_t i = 0; i < N; ++i)
                state = KnownState::Of(
                    MethodStep<Real>(model, traits.method, state, SubStepDivisor<Real>(N)));
            drifts.push_back(
                std::fabs((invariant({state.Y, state.Q}) - invariant(start)).LongDouble()));
        }
        for (std::size_t i = 1; i < drifts.size(); ++i) {
            const double measured = std::log2(drifts[i - 1] / drifts[i]);
            EXPECT_NEAR(measured, traits.order, 0.15 * traits.order)
                << traits.name << ", from N " << (8 << i);
        }
    }
}

// The table of methods: each entry at its method's place, its name read back to it, its Runge
// divisor 2^order − 1, and no name given twice; a name that no method has is none.
TEST(Methods, TheTableAndTheNamesAgree)
{
    for (std::size_t i = 0; i < methodTable.size(); ++i) {
        const MethodTraits& traits = methodTable[i];
        EXPECT_EQ(static_cast<std::size_t>(traits.method), i) << traits.name;
        EXPECT_EQ(&TraitsOf(traits.method), &traits) << traits.name;
        EXPECT_EQ(MethodNamed(traits.name), traits.method) << traits.name;
        EXPECT_EQ(traits.rungeDivisor, (1 << traits.order) - 1) << traits.name;
        EXPECT_GT(traits.evaluationsPerSubStep, 0) << traits.name;
    }
    for (const char* name : {"", "Euler", "rk", "rk4 ", "dopri"})
        EXPECT_EQ(MethodNamed(name), std::nullopt) << name;
    EXPECT_EQ(MethodNamed("euler"), Method::Euler);
    EXPECT_EQ(MethodNamed("heun"), Method::Heun);
    EXPECT_EQ(MethodNamed("rk4"), Method::RungeKutta);
    EXPECT_EQ(MethodNamed("dopri5"), Method::DormandPrince);
}

// The evaluations that a run makes, by the method and how its sub-steps are chosen; and the
// counts that an embedded control's run can have made.
TEST(Methods, TheEvaluationsOfARun)
{
    struct Case {
        Method method;
        bool plotted;
        std::int32_t fixed;
        std::optional<std::int64_t> evaluations;  // of 100 sub-steps over 10 intervals
    };
    for (const Case& c :
         {Case{Method::Euler, false, 0, 670}, Case{Method::Euler, true, 0, 670},
          Case{Method::Heun, true, 0, 1340}, Case{Method::Heun, false, 0, 1140},
          Case{Method::RungeKutta, true, 0, 2680}, Case{Method::RungeKutta, false, 0, 2280},
          Case{Method::DormandPrince, true, 0, std::nullopt}, Case{Method::Euler, true, 10, 100},
          Case{Method::Heun, false, 10, 200}, Case{Method::RungeKutta, true, 10, 400},
          Case{Method::DormandPrince, false, 10, 601}}) {
        EXPECT_EQ(RhsEvaluations(c.method, c.plotted, c.fixed, 100, 10), c.evaluations)
            << TraitsOf(c.method).name << ", fixed " << c.fixed;
        if (c.evaluations) {
            EXPECT_TRUE(
                PossibleRhsEvaluations(c.method, c.plotted, c.fixed, 100, 10, *c.evaluations));
        }
    }
    for (std::int64_t possible : {601, 607, 1201})
        EXPECT_TRUE(PossibleRhsEvaluations(Method::DormandPrince, true, 0, 100, 10, possible));
    for (std::int64_t impossible : {600, 595, 602, 0})
        EXPECT_FALSE(PossibleRhsEvaluations(Method::DormandPrince, true, 0, 100, 10, impossible));
    EXPECT_FALSE(PossibleRhsEvaluations(Method::RungeKutta, true, 0, 100, 10, 2681));
}

// Dormand–Prince's next step: 0.9·(Emax ÷ err)^(1/5), within [0.2, 5], 5 where the estimate is 0;
// the same for every processor, as it is made of the doubles' basic operations only.
TEST(DormandPrince, TheStepFactor)
{
    EXPECT_EQ(StepFactor(0, 1e-10L), 5.0L);
    EXPECT_EQ(StepFactor(1e-4000L, 1e-10L), 5.0L);
    EXPECT_EQ(StepFactor(1e4000L, 1e-10L), static_cast<long double>(0.2));
    EXPECT_EQ(StepFactor(1, 1e4000L), 5.0L);
    EXPECT_NEAR(static_cast<double>(StepFactor(1e-10L, 1e-10L)), 0.9, 1e-15);
    for (long double ratio = 6e-4L; ratio < 5000; ratio *= 1.37L) {
        const long double factor = StepFactor(1e-12L, 1e-12L * ratio);
        EXPECT_NEAR(static_cast<double>(factor),
                    std::clamp(0.9 * std::pow(static_cast<double>(ratio), 0.2), 0.2, 5.0), 1e-14)
            << static_cast<double>(ratio);
    }
}

TEST_F(Core, RunsOfNoSubStepsChangeNothing)
{
    model.stepIndex = 17;
    for (std::int32_t N : {0, -1, -2147483647 - 1}) {
        EulerRun(model, N);
        RungeKuttaRun(model, N);
        EXPECT_TRUE(SameBits(4, model.Y));
        EXPECT_TRUE(SameBits(4.5L, model.Q));
        EXPECT_EQ(model.stepIndex, 17);
    }
}

TEST_F(Core, ZeroIntervalLeavesTheStateButCountsTheSubSteps)
{
    model.dt = 0;
    EulerRun(model, 5);
    RungeKuttaRun(model, 5);
    EXPECT_TRUE(SameBits(4, model.Y));
    EXPECT_TRUE(SameBits(4.5L, model.Q));
    EXPECT_EQ(model.stepIndex, 6);
}

TEST_F(Core, AShiftedStageSpeedOfZeroDividesByZero)
{
    // With Q = 0 and a = 0 the speed's derivative is 0 at the start; choose dt so that the
    // midpoint speed y0 + k1Y ÷ 2 is exactly 0: k1Y = −a·y0²·dt = −2·y0.
    model.a = 1;
    model.dt = 1;
    EXPECT_THROW(RungeKuttaStep(model, 2, 0, 1), EZeroDivide);
    Load(0, 4.5L);
    EXPECT_THROW(EulerRun(model, 1), EZeroDivide);
}

}  // namespace
