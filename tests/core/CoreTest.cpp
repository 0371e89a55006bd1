// The right-hand sides and the interval integrators on the model state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/Integrators.h"

using namespace phugoid;

namespace {

// Bit-for-bit comparison of extended reals.
::testing::AssertionResult SameBits(Real expected, Real actual)
{
    if (std::memcmp(&expected, &actual, 10) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "expected " << expected.LongDouble()
                                         << ", got " << actual.LongDouble();
}

class Core : public ::testing::Test {
protected:
    void SetUp() override
    {
        modelState = ModelState{};
        modelState.a = 0.1L;
        modelState.dt = 0.25L;
        Load(4, 4.5L);
    }
    static void Load(Real Y, Real Q)
    {
        modelState.Y = Y;
        modelState.Q = Q;
    }
};

TEST_F(Core, RightHandSidesAtTheDefaultStartingPoint)
{
    EXPECT_TRUE(SameBits(-std::sin(4.5L) - 16.0L * 0.1L, DerivY(4.5L, 4)));
    EXPECT_NEAR(static_cast<double>(DerivY(4.5L, 4).LongDouble()), -0.6225, 1e-4);
    EXPECT_TRUE(SameBits((16.0L - std::cos(4.5L)) / 4.0L, DerivQ(4.5L, 4)));
    EXPECT_NEAR(static_cast<double>(DerivQ(4.5L, 4).LongDouble()), 4.0527, 1e-4);

    EXPECT_TRUE(SameBits(-modelState.a, DerivY(0, 1)));
    EXPECT_TRUE(SameBits(0, DerivQ(0, 1)));
    EXPECT_TRUE(SameBits(-std::sin(1.25L), DerivY(1.25L, 0)));
}

TEST_F(Core, RightHandSidesFault)
{
    EXPECT_THROW(DerivQ(1.25L, 0), EZeroDivide);
    EXPECT_THROW(DerivQ(0x1p63L, 0), EInvalidOp) << "cosine 0 over speed 0";
    EXPECT_THROW(DerivY(0, 1e2467L), EOverflow) << "the square overflows";
    EXPECT_THROW(DerivQ(0, 1e2467L), EOverflow);
}

TEST_F(Core, BeyondTheTrigonometricRangeOnlyTheSquareRemains)
{
    for (long double Q : {0x1p63L, -0x1p63L, 1e30L}) {
        EXPECT_TRUE(SameBits(-(modelState.a * 9), DerivY(Q, 3)));
        EXPECT_TRUE(SameBits(3, DerivQ(Q, 3)));
    }
}

TEST_F(Core, EulerRunOfOneSubStep)
{
    EulerRun(1);
    EXPECT_TRUE(SameBits(Real(4) + (DerivY(4.5L, 4) * Real(0.25L)) / 1, modelState.Y));
    EXPECT_TRUE(SameBits(Real(4.5L) + (DerivQ(4.5L, 4) * Real(0.25L)) / 1, modelState.Q));
    EXPECT_LT(modelState.Y, Real(4));
    EXPECT_NEAR(static_cast<double>(modelState.Q.LongDouble()), 5.51, 0.01);
    EXPECT_EQ(modelState.stepIndex, 2);

    const Real QAfterOne = modelState.Q;
    Load(4, 4.5L);
    EulerRun(2);
    EXPECT_NEAR(static_cast<double>((QAfterOne - modelState.Q).LongDouble()), 0.03, 0.01);
    EXPECT_EQ(modelState.stepIndex, 3);
}

TEST_F(Core, RungeKuttaRunsOfOneAndTwoSubStepsAgreeWithinTheTolerance)
{
    RungeKuttaRun(1);
    const ModelState one = modelState;
    Load(4, 4.5L);
    RungeKuttaRun(2);
    EXPECT_LT(Abs(modelState.Y - one.Y), Real(15 * 0.00005L));
    EXPECT_LT(Abs(modelState.Q - one.Q), Real(15 * 0.00005L));
}

TEST_F(Core, RunsEqualChainedStepsBitForBit)
{
    const SpeedAndAngle single = RungeKuttaStep(4, 4.5L, 1);
    RungeKuttaRun(1);
    EXPECT_TRUE(SameBits(single.Y, modelState.Y));
    EXPECT_TRUE(SameBits(single.Q, modelState.Q));

    for (std::int32_t N : {2, 3, 7, 64}) {
        SpeedAndAngle euler{4, 4.5L};
        SpeedAndAngle rungeKutta{4, 4.5L};
        for (std::int32_t i = 0; i < N; ++i) {
            euler = EulerStep(euler.Y, euler.Q, N);
            rungeKutta = RungeKuttaStep(rungeKutta.Y, rungeKutta.Q, N);
        }
        Load(4, 4.5L);
        EulerRun(N);
        EXPECT_TRUE(SameBits(euler.Y, modelState.Y)) << N;
        EXPECT_TRUE(SameBits(euler.Q, modelState.Q)) << N;
        EXPECT_EQ(modelState.stepIndex, N + 1);
        Load(4, 4.5L);
        RungeKuttaRun(N);
        EXPECT_TRUE(SameBits(rungeKutta.Y, modelState.Y)) << N;
        EXPECT_TRUE(SameBits(rungeKutta.Q, modelState.Q)) << N;
        EXPECT_EQ(modelState.stepIndex, N + 1);
    }
}

TEST_F(Core, RungeKuttaStepFollowsTheClassicalFormulaInItsOrder)
{
    const Real dt = modelState.dt;
    const Real y0 = 4, q0 = 4.5L, n = 3;
    const Real k1Y = (DerivY(q0, y0) * dt) / n, k1Q = (DerivQ(q0, y0) * dt) / n;
    const Real k2Y = (DerivY(q0 + k1Q / 2, y0 + k1Y / 2) * dt) / n;
    const Real k2Q = (DerivQ(q0 + k1Q / 2, y0 + k1Y / 2) * dt) / n;
    const Real k3Y = (DerivY(q0 + k2Q / 2, y0 + k2Y / 2) * dt) / n;
    const Real k3Q = (DerivQ(q0 + k2Q / 2, y0 + k2Y / 2) * dt) / n;
    const Real k4Y = (DerivY(q0 + k3Q, y0 + k3Y) * dt) / n;
    const Real k4Q = (DerivQ(q0 + k3Q, y0 + k3Y) * dt) / n;
    const SpeedAndAngle step = RungeKuttaStep(y0, q0, 3);
    EXPECT_TRUE(SameBits(y0 + (((2 * k2Y + k1Y) + 2 * k3Y) + k4Y) / 6, step.Y));
    EXPECT_TRUE(SameBits(q0 + (((2 * k2Q + k1Q) + 2 * k3Q) + k4Q) / 6, step.Q));
}

TEST_F(Core, RunsOfNoSubStepsChangeNothing)
{
    modelState.stepIndex = 17;
    for (std::int32_t N : {0, -1, -2147483647 - 1}) {
        EulerRun(N);
        RungeKuttaRun(N);
        EXPECT_TRUE(SameBits(4, modelState.Y));
        EXPECT_TRUE(SameBits(4.5L, modelState.Q));
        EXPECT_EQ(modelState.stepIndex, 17);
    }
}

TEST_F(Core, ZeroIntervalLeavesTheStateButCountsTheSubSteps)
{
    modelState.dt = 0;
    EulerRun(5);
    RungeKuttaRun(5);
    EXPECT_TRUE(SameBits(4, modelState.Y));
    EXPECT_TRUE(SameBits(4.5L, modelState.Q));
    EXPECT_EQ(modelState.stepIndex, 6);
}

TEST_F(Core, AShiftedStageSpeedOfZeroDividesByZero)
{
    // With Q = 0 and a = 0 the speed's derivative is 0 at the start; choose dt so that the
    // midpoint speed y0 + k1Y ÷ 2 is exactly 0: k1Y = −a·y0²·dt = −2·y0.
    modelState.a = 1;
    modelState.dt = 1;
    EXPECT_THROW(RungeKuttaStep(2, 0, 1), EZeroDivide);
    Load(0, 4.5L);
    EXPECT_THROW(EulerRun(1), EZeroDivide);
}

}  // namespace
