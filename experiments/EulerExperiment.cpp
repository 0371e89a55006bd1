#include "experiments/EulerExperiment.h"

#include <functional>
#include <memory>

#include "experiments/OscillationAnalysis.h"
#include "experiments/RefinedIntervals.h"
#include "experiments/RunSteps.h"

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

}  // namespace

ExperimentResult EulerExperiment(ModelState& model, const ExperimentParams& params,
                                 RunOutputs& outputs, RecordOutput& records,
                                 const RunLimits& limits)
{
    RunState run = StartRun(model, params, Method::Euler);
    const Real dt = params.dt;
    const auto analysis = std::make_unique<OscillationAnalysis>(records);
    analysis->BeginRun(params.f);
    RunStop ownStop;
    RunStop& stop = limits.stop ? *limits.stop : ownStop;
    RefinedIntervals intervals(model, Method::Euler, params, limits, stop, run.clock, run.current);
    PlottedPoints points(outputs, eulerSeries, model);
    bool more = true;
    while (more) {
        const RefinedInterval interval = intervals.Next();
        LentSums sums(*analysis, intervals.WorkingSecondThread(), run.clock.t, interval, dt);
        PlottingPass(
            run, model, Method::Euler, interval, dt, stop, points,
            [&](const KnownState& start, const KnownState& end, std::int32_t i,
                const SubStepDivisor<Real>& perSubStep) {
                analysis->ObserveSubStep(start, end, run.clock.t, i, perSubStep, dt);
            },
            // The switch is asked at every sub-step: the analysis needs every one of them.
            [&] { return outputs.PlotSwitchOn(); });
        sums.Finish();

        run.current = NextStart(Method::Euler, interval);
        more = run.EndInterval(params, interval, outputs, true);
    }
    analysis->EndRun();
    return run.clock.Result(params);
}

}  // namespace phugoid
