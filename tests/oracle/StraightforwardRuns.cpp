#include "tests/oracle/StraightforwardRuns.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/DormandPrince.h"
#include "core/RightHandSides.h"

namespace phugoid {

namespace {

constexpr std::int32_t largestStepTotal = std::numeric_limits<std::int32_t>::max();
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

State HeunStep(const ModelState& model, State start, std::int32_t n)
{
    rhsEvaluations += 2;
    const Real divisor = n;
    const Real dt = model.dt;
    const Real y0 = start.Y;
    const Real q0 = start.Q;
    const Real k1y = (DerivY(model, q0, y0) * dt) / divisor;
    const Real k1q = (DerivQ(q0, y0) * dt) / divisor;
    const Real k2y = (DerivY(model, q0 + k1q, y0 + k1y) * dt) / divisor;
    const Real k2q = (DerivQ(q0 + k1q, y0 + k1y) * dt) / divisor;
    const Real y1 = y0 + (k1y + k2y) / 2;
    const Real q1 = q0 + (k1q + k2q) / 2;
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

// Dormand–Prince's tableau as fractions, each coefficient the quotient of its numerator and
// denominator in the checked arithmetic.
struct Fraction {
    std::int32_t numerator;
    std::int32_t denominator = 1;
};
using Weights = std::array<Fraction, 7>;
const std::array<Weights, 7> stagePoints = {{
    {},
    {{{1, 5}}},
    {{{3, 40}, {9, 40}}},
    {{{44, 45}, {-56, 15}, {32, 9}}},
    {{{19372, 6561}, {-25360, 2187}, {64448, 6561}, {-212, 729}}},
    {{{9017, 3168}, {-355, 33}, {46732, 5247}, {49, 176}, {-5103, 18656}}},
    {{{35, 384}, {0}, {500, 1113}, {125, 192}, {-2187, 6784}, {11, 84}}},
}};
const Weights fifthOrder = {
    {{35, 384}, {0}, {500, 1113}, {125, 192}, {-2187, 6784}, {11, 84}, {0}}};
const Weights fourthOrder = {
    {{5179, 57600}, {0}, {7571, 16695}, {393, 640}, {-92097, 339200}, {187, 2100}, {1, 40}}};

// Σ w_j·k_j over the stages with a weight other than 0, from the first on.
Real Weighted(const Weights& weights, const std::vector<Real>& k)
{
    Real sum = 0;
    bool first = true;
    for (std::size_t j = 0; j < k.size(); ++j) {
        if (weights[j].numerator == 0)
            continue;
        const Real term = (Real(weights[j].numerator) / Real(weights[j].denominator)) * k[j];
        sum = first ? term : sum + term;
        first = false;
    }
    return sum;
}

struct Embedded {
    State end;
    Real error;  // the larger of |ΔY| and |ΔQ| between the two orders
};

// One step of length h: seven stages, of which the first is the step before's last.
Embedded DormandPrince(const ModelState& model, State start, Real h)
{
    rhsEvaluations += 6;
    std::vector<Real> kY;
    std::vector<Real> kQ;
    State point = start;
    for (std::size_t i = 0; i < stagePoints.size(); ++i) {
        if (i > 0)
            point = {start.Y + Weighted(stagePoints[i], kY),
                     start.Q + Weighted(stagePoints[i], kQ)};
        kY.push_back(DerivY(model, point.Q, point.Y) * h);
        kQ.push_back(DerivQ(point.Q, point.Y) * h);
    }
    Weights difference;
    for (std::size_t j = 0; j < difference.size(); ++j) {
        // b − b* as one fraction: the fourth order's denominators divide into the fifth's products.
        const std::int64_t denominator =
            std::int64_t{fifthOrder[j].denominator} * fourthOrder[j].denominator;
        std::int64_t numerator =
            std::int64_t{fifthOrder[j].numerator} * fourthOrder[j].denominator -
            std::int64_t{fourthOrder[j].numerator} * fifthOrder[j].denominator;
        std::int64_t a = numerator < 0 ? -numerator : numerator;
        std::int64_t b = denominator;
        while (b != 0) {
            const std::int64_t r = a % b;
            a = b;
            b = r;
        }
        difference[j] = {static_cast<std::int32_t>(numerator / (a == 0 ? 1 : a)),
                         static_cast<std::int32_t>(denominator / (a == 0 ? 1 : a))};
    }
    const Real dY = Abs(Weighted(difference, kY));
    const Real dQ = Abs(Weighted(difference, kQ));
    return {point, dY > dQ ? dY : dQ};
}

State DormandPrinceStep(const ModelState& model, State start, std::int32_t n)
{
    return DormandPrince(model, start, model.dt / Real(n)).end;
}

using Step = State (*)(const ModelState&, State, std::int32_t);

Step StepOf(Method method)
{
    switch (method) {
    case Method::Euler: return EulerStep;
    case Method::Heun: return HeunStep;
    case Method::RungeKutta: return RungeKuttaStep;
    case Method::DormandPrince: return DormandPrinceStep;
    }
    return nullptr;
}

// What a trial's difference is divided by before it is compared with Emax: nothing for Euler.
std::optional<Real> RungeDivisor(Method method)
{
    switch (method) {
    case Method::Euler: return std::nullopt;
    case Method::Heun: return Real(3);
    case Method::RungeKutta: return Real(15);
    case Method::DormandPrince: break;
    }
    throw std::logic_error("Dormand-Prince is not refined by doubling");
}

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

Exception EmaxNotReached(std::int32_t count)
{
    return Exception("Emax not reached with " + std::to_string(count) + " sub-steps");
}

// Both counts of every trial integrated afresh from the interval's start, through the model state.
Refined RefineInterval(ModelState& model, Method method, State start, Real Emax,
                       std::int32_t finestCount)
{
    const Step step = StepOf(method);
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
        const std::optional<Real> divisor = RungeDivisor(method);
        const Real err = divisor ? larger / *divisor : larger;
        if (err < Emax)
            return {n / 2, coarse, fine};
        if (n >= finestCount)
            throw EmaxNotReached(n);
    }
}

// The inputs a run refuses before anything happens: one that would not end, and one with more
// intervals than the step total can count (each walking at least one sub-step, or the fixed
// count), found by counting them.
void CheckInputs(const ExperimentParams& params, Method method)
{
    if (params.dt <= 0)
        throw Exception("dt must be greater than 0");
    if (params.fixedCount < 0)
        throw Exception("The fixed count must not be negative");
    if (params.fixedCount == 0 && params.Emax <= 0)
        throw Exception("Emax must be greater than 0");
    if (method == Method::Euler && params.f > mostCoefficients)
        throw Exception("f must not exceed 10000");
    const std::int64_t perInterval = params.fixedCount > 0 ? params.fixedCount : 1;
    long double t = 0;
    for (std::int64_t intervals = 1; t <= params.Tmax.LongDouble(); ++intervals) {
        if (intervals * perInterval > largestStepTotal)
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
    // After a step of its own length h.
    void Advance(State end, Real h)
    {
        X = X + Abs((Cos(end.Q) * end.Y) * h);
        H = H + (Sin(end.Q) * end.Y) * h;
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

// Euler's plotting pass of N1 sub-steps from run.current, which always runs and feeds the
// analysis, the plot switch asked at every sub-step; where it ended.
State EulerPass(ModelState& model, RunState& run, std::int32_t N1, Analysis& analysis,
                RunOutputs& outputs, const MethodSeries& series)
{
    const Real dt = model.dt;
    State start = run.current;
    for (std::int32_t i = 1; i <= N1; ++i) {
        model.stepIndex = i;
        const State end = EulerStep(model, start, N1);
        analysis.ObserveSubStep(start, end, run.clock.t, i, N1, dt);
        run.path.Advance(end, dt, N1);
        start = end;
        run.tp = run.tp + dt / N1;
        if (outputs.PlotSwitchOn())
            AppendPoints(outputs, series, run.tp, end, run.path);
    }
    return start;
}

// The plotting pass of the other methods, N1 sub-steps from run.current, every one plotted; where
// it ended.
State PlottedPass(ModelState& model, RunState& run, Step step, std::int32_t N1, RunOutputs& outputs,
                  const MethodSeries& series)
{
    const Real dt = model.dt;
    model.stepIndex = 1;
    State start = run.current;
    for (std::int32_t i = 1; i <= N1; ++i) {
        const State end = step(model, start, N1);
        run.path.Advance(end, dt, N1);
        start = end;
        run.tp = run.tp + dt / N1;
        AppendPoints(outputs, series, run.tp, end, run.path);
        ++model.stepIndex;
    }
    return start;
}

// Every interval refined by doubling: its trials, then its plotting pass.
void RefinedIntervals(ModelState& model, Method method, const ExperimentParams& params,
                      RunOutputs& outputs, Analysis& analysis, RunState& run,
                      std::int32_t finestCount)
{
    const MethodSeries series = SeriesOf(method);
    bool more = true;
    while (more) {
        const Refined interval =
            RefineInterval(model, method, run.current, params.Emax, finestCount);
        if (method == Method::Euler) {
            EulerPass(model, run, interval.N1, analysis, outputs, series);
            run.current = interval.coarse;
        } else {
            if (outputs.PlotSwitchOn())
                PlottedPass(model, run, StepOf(method), interval.N1, outputs, series);
            run.current = interval.fine;
        }
        more = run.clock.EndInterval(params, interval.N1, outputs);
    }
}

// Every interval walked once with the fixed count, its points made as it goes where its pass runs.
void FixedIntervals(ModelState& model, Method method, const ExperimentParams& params,
                    RunOutputs& outputs, Analysis& analysis, RunState& run)
{
    const MethodSeries series = SeriesOf(method);
    const std::int32_t N = params.fixedCount;
    bool more = true;
    while (more) {
        model.stepCount = N;
        State end;
        if (method == Method::Euler) {
            end = EulerPass(model, run, N, analysis, outputs, series);
        } else if (outputs.PlotSwitchOn()) {
            end = PlottedPass(model, run, StepOf(method), N, outputs, series);
        } else {
            end = run.current;
            for (model.stepIndex = 1; model.stepIndex <= N; ++model.stepIndex)
                end = StepOf(method)(model, end, N);
        }
        model.Y = end.Y;
        model.Q = end.Q;
        run.current = end;
        more = run.clock.EndInterval(params, N, outputs);
    }
}

// Every interval walked by Dormand–Prince's steps: the run's first step dt, each next one the
// step before times the step factor, which after a rejection may not grow the step that follows
// it; an interval's last step cut to end at the interval's end.
void EmbeddedIntervals(ModelState& model, const ExperimentParams& params, RunOutputs& outputs,
                       RunState& run, std::int32_t finestCount)
{
    const MethodSeries series = SeriesOf(Method::DormandPrince);
    const Real dt = params.dt;
    const Real shortest = dt / Real(finestCount);
    Real h = dt;
    bool more = true;
    while (more) {
        const bool plotted = outputs.PlotSwitchOn();
        std::int32_t steps = 0;
        Real done = 0;
        bool rejected = false;
        while (done < dt) {
            model.stepIndex = steps + 1;
            const Real left = dt - done;
            const bool last = !(h < left);
            const Real step = last ? left : h;
            const Embedded taken = DormandPrince(model, run.current, step);
            const Real factor = StepFactor(taken.error, params.Emax);
            if (!(taken.error < params.Emax)) {
                h = step * factor;
                rejected = true;
                if (h < shortest)
                    throw EmaxNotReached(finestCount);
                continue;
            }
            ++steps;
            run.current = taken.end;
            done = last ? dt : done + step;
            if (plotted) {
                run.path.Advance(run.current, step);
                run.tp = run.tp + step;
                AppendPoints(outputs, series, run.tp, run.current, run.path);
            }
            h = rejected && factor > 1 ? step : step * factor;
            rejected = false;
        }
        model.stepCount = steps;
        model.Y = run.current.Y;
        model.Q = run.current.Q;
        more = run.clock.EndInterval(params, steps, outputs);
    }
}

}  // namespace

ExperimentResult StraightforwardExperiment(ModelState& model, Method method,
                                           const ExperimentParams& params, RunOutputs& outputs,
                                           RecordOutput& records, std::int32_t finestCount)
{
    const std::int64_t before = rhsEvaluations;
    RunState run = Start(model, params, method);
    Analysis analysis(params.f, records);
    if (method == Method::DormandPrince)
        rhsEvaluations += 1;  // the first step's first stage, which no step before made
    if (params.fixedCount > 0)
        FixedIntervals(model, method, params, outputs, analysis, run);
    else if (method == Method::DormandPrince)
        EmbeddedIntervals(model, params, outputs, run, finestCount);
    else
        RefinedIntervals(model, method, params, outputs, analysis, run, finestCount);
    if (method == Method::Euler)
        analysis.EndRun();
    return {params.Tmax / run.clock.stepTotal, run.clock.stepTotal, rhsEvaluations - before};
}

ExperimentResult StraightforwardEulerExperiment(ModelState& model, const ExperimentParams& params,
                                                RunOutputs& outputs, RecordOutput& records)
{
    return StraightforwardExperiment(model, Method::Euler, params, outputs, records);
}

ExperimentResult StraightforwardRungeKuttaExperiment(ModelState& model,
                                                     const ExperimentParams& params,
                                                     RunOutputs& outputs)
{
    struct : RecordOutput {
        void AppendRecord(Real, Real) override {}
    } none;
    return StraightforwardExperiment(model, Method::RungeKutta, params, outputs, none);
}

std::int64_t StraightforwardRhsEvaluations() { return rhsEvaluations; }

}  // namespace phugoid
