#include "experiments/Experiment.h"

#include <functional>
#include <memory>
#include <optional>

#include "experiments/EulerExperiment.h"
#include "experiments/OscillationAnalysis.h"
#include "experiments/RefinedIntervals.h"
#include "experiments/RunSteps.h"
#include "experiments/RungeKuttaExperiment.h"

namespace phugoid {

namespace {

// The period's sums of an interval, lent to the second thread where it works and they may be set
// apart from the plotting pass: the second thread makes pieces of them as soon as it is free, the
// run's thread the rest once it has made the points (Finish). Where the pass fails or the run
// stops first, the second thread's piece is cut short, as the run ends without its sums.
class LentSums {
public:
    LentSums(OscillationAnalysis& analysis, SecondThread* second, Real t,
             const RefinedInterval& interval, Real dt)
        : analysis(analysis)
    {
        if (!second)
            return;
        const std::int32_t pieces = analysis.SetSumsApart(t, interval.coarseSubSteps, dt);
        if (pieces == 0)
            return;
        const auto make = [&analysis](std::int32_t piece, const std::function<bool()>& goOn) {
            analysis.SumPieceApart(piece, goOn);
        };
        if (second->Lend(pieces, make))
            lentTo = second;
        else
            analysis.EndSumsApart();
    }
    LentSums(const LentSums&) = delete;
    LentSums& operator=(const LentSums&) = delete;
    ~LentSums()
    {
        if (!lentTo)
            return;
        lentTo->CutLent();
        analysis.EndSumsApart();
    }

    void Finish()
    {
        if (!lentTo)
            return;
        lentTo->MakeLent();
        analysis.EndSumsApart();
        lentTo = nullptr;
    }

private:
    OscillationAnalysis& analysis;
    SecondThread* lentTo = nullptr;
};

// The plotting passes of a run's intervals, with the oscillation's analysis where the method
// measures it.
class Passes {
public:
    Passes(ModelState& model, Method method, const ExperimentParams& params, RunOutputs& outputs,
           RecordOutput& records, RunState& run, RunStop& stop)
        : model(model),
          method(method),
          dt(params.dt),
          outputs(outputs),
          run(run),
          stop(stop),
          points(outputs, SeriesOf(method), model)
    {
        if (!TraitsOf(method).measuresOscillation)
            return;
        analysis = std::make_unique<OscillationAnalysis>(records);
        analysis->BeginRun(params.f);
    }

    // The plotting pass of `interval` from run.current, where it runs: always where the method
    // measures the oscillation, the plot switch then asked at every sub-step for its points (the
    // analysis needs every one of them), else where the switch, asked once, is on. Where it ended;
    // nothing where it did not run. `second`, where it works, makes part of the analysis's sums.
    std::optional<KnownState> Pass(const RefinedInterval& interval, SecondThread* second)
    {
        if (analysis) {
            LentSums sums(*analysis, second, run.clock.t, interval, dt);
            const KnownState end = PlottingPass(
                run, model, method, interval, dt, stop, points,
                [&](const KnownState& start, const KnownState& end, std::int32_t i,
                    const SubStepDivisor<Real>& perSubStep) {
                    analysis->ObserveSubStep(start, end, run.clock.t, i, perSubStep, dt);
                },
                [&] { return outputs.PlotSwitchOn(); });
            sums.Finish();
            return end;
        }
        if (!outputs.PlotSwitchOn())
            return std::nullopt;
        return PlottingPass(
            run, model, method, interval, dt, stop, points,
            [](const KnownState&, const KnownState&, std::int32_t, const SubStepDivisor<Real>&) {},
            [] { return true; });
    }

    // The analysis's record, where it found a period.
    void EndRun()
    {
        if (analysis)
            analysis->EndRun();
    }

    PlottedPoints& Points() { return points; }

private:
    ModelState& model;
    const Method method;
    const Real dt;
    RunOutputs& outputs;
    RunState& run;
    RunStop& stop;
    PlottedPoints points;
    std::unique_ptr<OscillationAnalysis> analysis;
};

// What every run holds from its start: its state, its stop (the caller's, or its own that heeds the
// process's request) and its plotting passes.
struct Started {
    Started(ModelState& model, Method method, const ExperimentParams& params, RunOutputs& outputs,
            RecordOutput& records, const RunLimits& limits)
        : run(StartRun(model, params, method)),
          stop(limits.stop ? *limits.stop : own),
          passes(model, method, params, outputs, records, run, stop)
    {}
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    RunState run;
    RunStop own;
    RunStop& stop;
    Passes passes;
};

// Intervals refined by doubling: each walked by the trials and retraced by its plotting pass.
ExperimentResult RefinedRun(ModelState& model, Method method, const ExperimentParams& params,
                            RunOutputs& outputs, RecordOutput& records, const RunLimits& limits)
{
    Started started(model, method, params, outputs, records, limits);
    RunState& run = started.run;
    Passes& passes = started.passes;
    RefinedIntervals intervals(model, method, params, limits, started.stop, run.clock, run.current);
    const std::int64_t perSubStep = TraitsOf(method).evaluationsPerSubStep;
    bool more = true;
    while (more) {
        const RefinedInterval interval = intervals.Next();
        const bool passed = passes.Pass(interval, intervals.WorkingSecondThread()).has_value();
        if (!passed)
            run.SeeSpeeds(interval.coarseSubSteps);
        // The trials' 6·N1 − 3 sub-steps, and the pass's N1.
        run.evaluations += perSubStep * (6 * std::int64_t{interval.N1} - 3 +
                                         (passed ? std::int64_t{interval.N1} : 0));
        run.current = NextStart(method, interval);
        more = run.EndInterval(params, interval.N1, interval.coarse, outputs, passed);
    }
    passes.EndRun();
    return run.Result(params);
}

// Intervals of a fixed count: each walked once, by its plotting pass where that runs, and the next
// one starting where the walk ended. The walk is checked, so that a fault stops the run where it
// arises, after the points before it.
ExperimentResult FixedRun(ModelState& model, Method method, const ExperimentParams& params,
                          RunOutputs& outputs, RecordOutput& records, const RunLimits& limits)
{
    Started started(model, method, params, outputs, records, limits);
    RunState& run = started.run;
    Passes& passes = started.passes;
    const std::int32_t N = params.fixedCount;
    const SubStepDivisor<Real> divisor(N);
    bool more = true;
    while (more) {
        model.stepCount = N;
        const RefinedInterval unwalked{N, {}, {}, {}};
        std::optional<KnownState> end = passes.Pass(unwalked, nullptr);
        const bool passed = end.has_value();
        if (!passed) {
            KnownState state = run.current;
            for (model.stepIndex = 1; model.stepIndex <= N; ++model.stepIndex) {
                if (model.stepIndex % stopCheckInterval == 0)
                    started.stop.Heed();
                state = KnownState::Of(MethodStep<Real>(model, method, state, divisor));
                run.SeeSpeed(state);
            }
            run.everySpeedSeen = true;
            end = state;
        }
        model.Y = end->Y;
        model.Q = end->Q;
        run.evaluations += TraitsOf(method).evaluationsPerSubStep * std::int64_t{N};
        run.current = *end;
        more = run.EndInterval(params, N, *end, outputs, passed);
    }
    passes.EndRun();
    return run.Result(params);
}

// The steps of an embedded control, interval after interval: each interval walked from its start
// with steps whose length follows the error estimate, the last one cut to end exactly at the
// interval's end, so that intervals end at the same times as for every other method.
class EmbeddedSteps {
public:
    EmbeddedSteps(Method method, const ExperimentParams& params, const RunLimits& limits)
        : evaluationsPerStep(TraitsOf(method).evaluationsPerSubStep),
          Emax(params.Emax),
          dt(params.dt),
          h(params.dt),  // the run's first step
          shortest(params.dt / Real(limits.finestCount)),
          finestCount(limits.finestCount)
    {}

    // Walks the interval from run.current, every accepted step seen and, where `plotted`, a point
    // of the curves with the flight path summed with the step's own length. Returns the number of
    // accepted steps; run.current is where the walk ended. model.stepIndex is the number of the
    // step in progress, or of the last one made.
    std::int32_t Walk(RunState& run, ModelState& model, RunStop& stop, PlottedPoints& points,
                      bool plotted)
    {
        std::int32_t steps = 0;
        points.Pass([&] {
            Real done = 0;          // the time walked of the interval
            bool rejected = false;  // since the last accepted step
            while (done < dt) {
                stop.Heed();
                model.stepIndex = steps + 1;
                const Real left = dt - done;
                const bool last = !(h < left);
                const Real step = last ? left : h;
                const DormandPrinceResult<Real> taken =
                    DormandPrinceStep<Real>(model, run.current, step);
                run.evaluations += evaluationsPerStep;
                const Real err = taken.Error();
                const Real factor = StepFactor(err, Emax);
                if (!(err < Emax)) {
                    h = step * factor;
                    rejected = true;
                    if (h < shortest)
                        throw EmaxNotReached(finestCount);
                    continue;
                }
                ++steps;
                run.current = taken.end;
                done = last ? dt : done + step;
                run.SeeSpeed(run.current);
                if (plotted) {
                    run.path.Advance(run.current, step);
                    run.tp = run.tp + step;
                    points.Add(run.tp, run.current, run.path);
                }
                // After a rejection, the step that follows it is not allowed to grow.
                h = step * (rejected && factor > 1 ? Real(1) : factor);
                rejected = false;
            }
        });
        run.everySpeedSeen = true;
        return steps;
    }

private:
    const std::int64_t evaluationsPerStep;
    const Real Emax;
    const Real dt;
    Real h;  // the length of the next step
    const Real shortest;
    const std::int32_t finestCount;
};

// Intervals walked by an embedded control (Dormand–Prince's pair), on the run's own thread, where
// the plot switch is asked once before each interval.
ExperimentResult EmbeddedRun(ModelState& model, Method method, const ExperimentParams& params,
                             RunOutputs& outputs, RecordOutput& records, const RunLimits& limits)
{
    Started started(model, method, params, outputs, records, limits);
    RunState& run = started.run;
    EmbeddedSteps steps(method, params, limits);
    bool more = true;
    while (more) {
        const bool plotted = outputs.PlotSwitchOn();
        const std::int32_t walked =
            steps.Walk(run, model, started.stop, started.passes.Points(), plotted);
        model.stepCount = walked;
        model.Y = run.current.Y;
        model.Q = run.current.Q;
        more = run.EndInterval(params, walked, run.current, outputs, plotted);
    }
    return run.Result(params);
}

// The record output of a method that keeps no record.
class NoRecords final : public RecordOutput {
public:
    void AppendRecord(Real, Real) override {}
};

}  // namespace

ExperimentResult RunExperiment(ModelState& model, Method method, const ExperimentParams& params,
                               RunOutputs& outputs, RecordOutput& records, const RunLimits& limits)
{
    if (params.fixedCount > 0)
        return FixedRun(model, method, params, outputs, records, limits);
    switch (TraitsOf(method).control) {
    case StepControl::Doubling: return RefinedRun(model, method, params, outputs, records, limits);
    case StepControl::Embedded: return EmbeddedRun(model, method, params, outputs, records, limits);
    }
    __builtin_unreachable();
}

ExperimentResult EulerExperiment(ModelState& model, const ExperimentParams& params,
                                 RunOutputs& outputs, RecordOutput& records,
                                 const RunLimits& limits)
{
    return RunExperiment(model, Method::Euler, params, outputs, records, limits);
}

ExperimentResult RungeKuttaExperiment(ModelState& model, const ExperimentParams& params,
                                      RunOutputs& outputs, const RunLimits& limits)
{
    NoRecords none;
    return RunExperiment(model, Method::RungeKutta, params, outputs, none, limits);
}

}  // namespace phugoid
