#include "tests/oracle/StraightforwardRuns.h"

#include <memory>
#include <string>

#include "core/Integrators.h"
#include "experiments/OscillationAnalysis.h"
#include "experiments/RunSteps.h"

namespace phugoid {

namespace {

thread_local std::int64_t rhsEvaluations = 0;

// The sub-steps as the formulas are written, every right-hand side taking its own sine or cosine.
SpeedAndAngle StraightEulerStep(Real y0, Real q0, std::int32_t n)
{
    rhsEvaluations += 1;
    const Real divisor = n;
    const Real y1 = y0 + (DerivY(q0, y0) * modelState.dt) / divisor;
    const Real q1 = q0 + (DerivQ(q0, y0) * modelState.dt) / divisor;
    return {y1, q1};
}

SpeedAndAngle StraightRungeKuttaStep(Real y0, Real q0, std::int32_t n)
{
    rhsEvaluations += 4;
    const Real divisor = n;
    const Real dt = modelState.dt;

    const Real k1Y = (DerivY(q0, y0) * dt) / divisor;
    const Real k1Q = (DerivQ(q0, y0) * dt) / divisor;

    const Real q2 = q0 + k1Q / 2;
    const Real y2 = y0 + k1Y / 2;
    const Real k2Y = (DerivY(q2, y2) * dt) / divisor;
    const Real k2Q = (DerivQ(q2, y2) * dt) / divisor;

    const Real q3 = q0 + k2Q / 2;
    const Real y3 = y0 + k2Y / 2;
    const Real k3Y = (DerivY(q3, y3) * dt) / divisor;
    const Real k3Q = (DerivQ(q3, y3) * dt) / divisor;

    const Real q4 = q0 + k3Q;
    const Real y4 = y0 + k3Y;
    const Real k4Y = (DerivY(q4, y4) * dt) / divisor;
    const Real k4Q = (DerivQ(q4, y4) * dt) / divisor;

    const Real y1 = y0 + (((2 * k2Y + k1Y) + 2 * k3Y) + k4Y) / 6;
    const Real q1 = q0 + (((2 * k2Q + k1Q) + 2 * k3Q) + k4Q) / 6;
    return {y1, q1};
}

// N sub-steps on the model state.
template <SpeedAndAngle (*Step)(Real, Real, std::int32_t)>
void Run(std::int32_t N)
{
    if (N <= 0)
        return;
    modelState.stepIndex = 1;
    for (std::int32_t i = 0; i < N; ++i) {
        const SpeedAndAngle end = Step(modelState.Y, modelState.Q, N);
        modelState.Y = end.Y;
        modelState.Q = end.Q;
        ++modelState.stepIndex;
    }
}

struct Refined {
    std::int32_t N1;
    SpeedAndAngle coarse;
    SpeedAndAngle fine;
};

Refined RefineInterval(Method method, SpeedAndAngle start, Real Emax)
{
    const auto run = [method](std::int32_t N) {
        method == Method::Euler ? Run<StraightEulerStep>(N) : Run<StraightRungeKuttaStep>(N);
    };
    std::int32_t& n = modelState.stepCount;
    n = 1;
    for (;;) {
        modelState.Y = start.Y;
        modelState.Q = start.Q;
        run(n);
        const SpeedAndAngle coarse{modelState.Y, modelState.Q};
        n = 2 * n;
        modelState.Y = start.Y;
        modelState.Q = start.Q;
        run(n);
        const SpeedAndAngle fine{modelState.Y, modelState.Q};

        const Real dY = Abs(fine.Y - coarse.Y);
        const Real dQ = Abs(fine.Q - coarse.Q);
        const Real larger = dY > dQ ? dY : dQ;
        const Real err = method == Method::Euler ? larger : larger / 15;
        if (err < Emax)
            return {n / 2, coarse, fine};
        if (n >= RunLimits{}.finestCount)
            throw Exception("Emax not reached with " + std::to_string(n) + " sub-steps");
    }
}

struct Path {
    Real X = 0;
    Real H = 100;

    void Advance(SpeedAndAngle end, Real dt, std::int32_t N1)
    {
        X = X + Abs(((Cos(end.Q) * end.Y) * dt) / N1);
        H = H + ((Sin(end.Q) * end.Y) * dt) / N1;
    }
};

void AppendPoints(RunOutputs& outputs, const MethodSeries& series, Real tp, SpeedAndAngle end,
                  const Path& path)
{
    outputs.AppendPoint(series.speed, tp, end.Y);
    outputs.AppendPoint(series.angle, tp, end.Q);
    outputs.AppendPoint(series.phase, end.Q, end.Y);
    outputs.AppendPoint(series.flightPath, path.X, path.H);
}

KnownState WithSineAndCosine(SpeedAndAngle state)
{
    return {state.Y, state.Q, {Sin(state.Q), Cos(state.Q)}};
}

}  // namespace

ExperimentResult StraightforwardEulerExperiment(const ExperimentParams& params,
                                                RunOutputs& outputs, RecordOutput& records)
{
    RunState run = StartRun(params, Method::Euler);
    SpeedAndAngle current{run.current.Y, run.current.Q};
    Path path;
    const Real dt = params.dt;
    const auto analysis = std::make_unique<OscillationAnalysis>(records);
    analysis->BeginRun(params.f);
    bool more = true;
    while (more) {
        const Refined interval = RefineInterval(Method::Euler, current, params.Emax);
        const std::int32_t N1 = interval.N1;

        SpeedAndAngle start = current;
        for (std::int32_t i = 1; i <= N1; ++i) {
            modelState.stepIndex = i;
            const SpeedAndAngle end = StraightEulerStep(start.Y, start.Q, N1);
            analysis->ObserveSubStep(WithSineAndCosine(start), WithSineAndCosine(end),
                                     run.clock.t, i, SubStepDivisor<Real>(N1), dt);
            path.Advance(end, dt, N1);
            start = end;
            run.tp = run.tp + dt / N1;
            if (outputs.PlotSwitchOn())
                AppendPoints(outputs, eulerSeries, run.tp, end, path);
        }

        current = interval.coarse;
        more = run.clock.EndInterval(params, N1, outputs);
    }
    analysis->EndRun();
    return run.clock.Result(params);
}

ExperimentResult StraightforwardRungeKuttaExperiment(const ExperimentParams& params,
                                                     RunOutputs& outputs)
{
    RunState run = StartRun(params, Method::RungeKutta);
    SpeedAndAngle current{run.current.Y, run.current.Q};
    Path path;
    const Real dt = params.dt;
    bool more = true;
    while (more) {
        const Refined interval = RefineInterval(Method::RungeKutta, current, params.Emax);
        const std::int32_t N1 = interval.N1;

        if (outputs.PlotSwitchOn()) {
            modelState.stepIndex = 1;
            SpeedAndAngle start = current;
            for (std::int32_t i = 1; i <= N1; ++i) {
                const SpeedAndAngle end = StraightRungeKuttaStep(start.Y, start.Q, N1);
                path.Advance(end, dt, N1);
                start = end;
                run.tp = run.tp + dt / N1;
                AppendPoints(outputs, rungeKuttaSeries, run.tp, end, path);
                ++modelState.stepIndex;
            }
        }

        current = interval.fine;
        more = run.clock.EndInterval(params, N1, outputs);
    }
    return run.clock.Result(params);
}

std::int64_t StraightforwardRhsEvaluations() { return rhsEvaluations; }

}  // namespace phugoid
