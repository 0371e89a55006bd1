#include "tests/oracle/StraightforwardRuns.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/RightHandSides.h"

namespace phugoid {

namespace {

constexpr std::int32_t largestStepTotal = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t finestCount = 1 << 30;
constexpr std::int32_t mostCoefficients = 10000;

thread_local std::int64_t rhsEvaluations = 0;

struct State {
    Real Y;
    Real Q;
};

// The sub-steps as the formulas are written, every right-hand side taking its own sine or cosine.
State EulerStep(const ModelState& model, State start, std::int32_t n)
{
    rhsEvaluations += 1;
    const Real divisor = n;
    const Real y1 = start.Y + (DerivY(model, start.Q, start.Y) * model.dt) / divisor;
    const Real q1 = start.Q + (DerivQ(start.Q, start.Y) * model.dt) / divisor;
    return {y1, q1};
}

State RungeKuttaStep(const ModelState& model, State start, std::int32_t n)
{
    rhsEvaluations += 4;
    const Real divisor = n;
    const Real dt = model.dt;
    const Real y0 = start.Y;
    const Real q0 = start.Q;

    const Real k1Y = (DerivY(model, q0, y0) * dt) / divisor;
    const Real k1Q = (DerivQ(q0, y0) * dt) / divisor;

    const Real q2 = q0 + k1Q / 2;
    const Real y2 = y0 + k1Y / 2;
    const Real k2Y = (DerivY(model, q2, y2) * dt) / divisor;
    const Real k2Q = (DerivQ(q2, y2) * dt) / divisor;

    const Real q3 = q0 + k2Q / 2;
    const Real y3 = y0 + k2Y / 2;
    const Real k3Y = (DerivY(model, q3, y3) * dt) / divisor;
    const Real k3Q = (DerivQ(q3, y3) * dt) / divisor;

    const Real q4 = q0 + k3Q;
    const Real y4 = y0 + k3Y;
    const Real k4Y = (DerivY(model, q4, y4) * dt) / divisor;
    const Real k4Q = (DerivQ(q4, y4) * dt) / divisor;

    const Real y1 = y0 + (((2 * k2Y + k1Y) + 2 * k3Y) + k4Y) / 6;
    const Real q1 = q0 + (((2 * k2Q + k1Q) + 2 * k3Q) + k4Q) / 6;
    return {y1, q1};
}

using Step = State (*)(const ModelState&, State, std::int32_t);

// N sub-steps on the model state, each formula in its written order.
void Run(ModelState& model, Step step, std::int32_t N)
{
    if (N <= 0)
        return;
    model.stepIndex = 1;
    for (std::int32_t i = 0; i < N; ++i) {
        const State end = step(model, {model.Y, model.Q}, N);
        model.Y = end.Y;
        model.Q = end.Q;
        ++model.stepIndex;
    }
}

struct Refined {
    std::int32_t N1;
    State coarse;
    State fine;
};

// Both counts of every trial integrated afresh from the interval's start, through the model state.
Refined RefineInterval(ModelState& model, Method method, State start, Real Emax)
{
    const Step step = method == Method::Euler ? EulerStep : RungeKuttaStep;
    std::int32_t& n = model.stepCount;
    n = 1;
    for (;;) {
        model.Y = start.Y;
        model.Q = start.Q;
        Run(model, step, n);
        const State coarse{model.Y, model.Q};
        n = 2 * n;
        model.Y = start.Y;
        model.Q = start.Q;
        Run(model, step, n);
        const State fine{model.Y, model.Q};

        const Real dY = Abs(fine.Y - coarse.Y);
        const Real dQ = Abs(fine.Q - coarse.Q);
        const Real larger = dY > dQ ? dY : dQ;
        const Real err = method == Method::Euler ? larger : larger / 15;
        if (err < Emax)
            return {n / 2, coarse, fine};
        if (n >= finestCount)
            throw Exception("Emax not reached with " + std::to_string(n) + " sub-steps");
    }
}

// The inputs a run refuses before anything happens: one that would not end, and one with more
// intervals than the step total can count, found by counting them.
void CheckInputs(const ExperimentParams& params, Method method)
{
    if (params.dt <= 0)
        throw Exception("dt must be greater than 0");
    if (params.Emax <= 0)
        throw Exception("Emax must be greater than 0");
    if (method == Method::Euler && params.f > mostCoefficients)
        throw Exception("f must not exceed 10000");
    long double t = 0;
    for (std::int64_t intervals = 1; t <= params.Tmax.LongDouble(); ++intervals) {
        if (intervals > largestStepTotal)
            throw Exception("Step total exceeds 2147483647");
        t = t + params.dt.LongDouble();
    }
}

// The time of the intervals, by repeated addition, and the step total.
struct Clock {
    Real t = 0;
    std::int32_t stepTotal = 0;

    bool EndInterval(const ExperimentParams& params, std::int32_t N1, RunOutputs& outputs)
    {
        t = t + params.dt;
        outputs.SetProgress(Round((t / params.Tmax) * 100));
        if (stepTotal > largestStepTotal - N1)
            throw Exception("Step total exceeds 2147483647");
        stepTotal += N1;
        return t <= params.Tmax;
    }
};

struct Path {
    Real X = 0;
    Real H = 100;

    void Advance(State end, Real dt, std::int32_t N1)
    {
        X = X + Abs(((Cos(end.Q) * end.Y) * dt) / N1);
        H = H + ((Sin(end.Q) * end.Y) * dt) / N1;
    }
};

void AppendPoints(RunOutputs& outputs, const MethodSeries& series, Real tp, State end,
                  const Path& path)
{
    outputs.AppendPoint(series.speed, tp, end.Y);
    outputs.AppendPoint(series.angle, tp, end.Q);
    outputs.AppendPoint(series.phase, end.Q, end.Y);
    outputs.AppendPoint(series.flightPath, path.X, path.H);
}

// What a run keeps from interval to interval.
struct RunState {
    State current;
    Clock clock;
    Real tp = 0;  // the time of the latest plotted sub-step
    Path path;
};

// Refuses what a run refuses, then stores a and dt in the model state.
RunState Start(ModelState& model, const ExperimentParams& params, Method method)
{
    CheckInputs(params, method);
    model.a = params.a;
    model.dt = params.dt;
    return {{params.yn, params.qn}, Clock{}, 0, Path{}};
}

// The oscillation analysis as its formulas read, step by step, every cosine computed where it is
// used.
class Analysis {
public:
    Analysis(std::int32_t f, RecordOutput& records)
        : f(f), records(records), A(mostCoefficients + 1, 0.0)
    {}

    void ObserveSubStep(State start, State end, Real t, std::int32_t i, std::int32_t N1, Real dt)
    {
        const bool minimum = DerivQ(end.Q, end.Y) * DerivQ(start.Q, start.Y) < 0 && end.Q < start.Q;
        if (t1 != 0 && t2 == 0 && minimum) {
            t2 = t;
            amplitude = Abs(end.Q);
        }
        if (t1 == 0 && minimum)
            t1 = t;
        if (t1 == 0 || t2 == 0)
            return;
        T = t2 - t1;
        if (!(t < t2 + T))
            return;
        for (std::int32_t k = 1; k <= f; ++k) {
            const Real tau = t + (Real(i) * dt) / Real(N1);
            const Real term =
                ((Cos((tau * (Real(k) * 6.28L)) / T) * ((2 / T) * end.Q)) * dt) / Real(N1);
            A[k] = ToDouble(term + FromDouble(A[k]));
        }
    }

    void EndRun()
    {
        if (!(T > 0))
            return;
        Real sumOfSquares = 0;
        for (std::int32_t k = 1; k <= f; ++k)
            sumOfSquares = sumOfSquares + FromDouble(A[k]) * FromDouble(A[k]);
        records.AppendRecord(amplitude, (FromDouble(A[1]) * FromDouble(A[1])) / sumOfSquares);
    }

private:
    std::int32_t f;
    RecordOutput& records;
    std::vector<double> A;  // A[k], k = 1 … f; the capacity of the analysis's sums
    Real t1 = 0;
    Real t2 = 0;
    Real T = 0;
    Real amplitude = 0;
};

}  // namespace

ExperimentResult StraightforwardEulerExperiment(ModelState& model, const ExperimentParams& params,
                                                RunOutputs& outputs, RecordOutput& records)
{
    RunState run = Start(model, params, Method::Euler);
    const Real dt = params.dt;
    Analysis analysis(params.f, records);
    bool more = true;
    while (more) {
        const Refined interval = RefineInterval(model, Method::Euler, run.current, params.Emax);
        const std::int32_t N1 = interval.N1;

        State start = run.current;
        for (std::int32_t i = 1; i <= N1; ++i) {
            model.stepIndex = i;
            const State end = EulerStep(model, start, N1);
            analysis.ObserveSubStep(start, end, run.clock.t, i, N1, dt);
            run.path.Advance(end, dt, N1);
            start = end;
            run.tp = run.tp + dt / N1;
            if (outputs.PlotSwitchOn())
                AppendPoints(outputs, eulerSeries, run.tp, end, run.path);
        }

        run.current = interval.coarse;
        more = run.clock.EndInterval(params, N1, outputs);
    }
    analysis.EndRun();
    return {params.Tmax / run.clock.stepTotal, run.clock.stepTotal};
}

ExperimentResult StraightforwardRungeKuttaExperiment(ModelState& model,
                                                     const ExperimentParams& params,
                                                     RunOutputs& outputs)
{
    RunState run = Start(model, params, Method::RungeKutta);
    const Real dt = params.dt;
    bool more = true;
    while (more) {
        const Refined interval =
            RefineInterval(model, Method::RungeKutta, run.current, params.Emax);
        const std::int32_t N1 = interval.N1;

        if (outputs.PlotSwitchOn()) {
            model.stepIndex = 1;
            State start = run.current;
            for (std::int32_t i = 1; i <= N1; ++i) {
                const State end = RungeKuttaStep(model, start, N1);
                run.path.Advance(end, dt, N1);
                start = end;
                run.tp = run.tp + dt / N1;
                AppendPoints(outputs, rungeKuttaSeries, run.tp, end, run.path);
                ++model.stepIndex;
            }
        }

        run.current = interval.fine;
        more = run.clock.EndInterval(params, N1, outputs);
    }
    return {params.Tmax / run.clock.stepTotal, run.clock.stepTotal};
}

std::int64_t StraightforwardRhsEvaluations() { return rhsEvaluations; }

}  // namespace phugoid
