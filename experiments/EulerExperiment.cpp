#include "experiments/EulerExperiment.h"

#include <memory>

#include "experiments/OscillationAnalysis.h"
#include "experiments/RefinedIntervals.h"
#include "experiments/RunSteps.h"

namespace phugoid {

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
        PlottingPass(
            run, model, Method::Euler, interval, dt, stop, points,
            [&](const KnownState& start, const KnownState& end, std::int32_t i,
                const SubStepDivisor<Real>& perSubStep) {
                analysis->ObserveSubStep(start, end, run.clock.t, i, perSubStep, dt);
            },
            // The switch is asked at every sub-step: the analysis needs every one of them.
            [&] { return outputs.PlotSwitchOn(); });

        run.current = NextStart(Method::Euler, interval);
        more = run.EndInterval(params, interval, outputs, true);
    }
    analysis->EndRun();
    return run.clock.Result(params);
}

}  // namespace phugoid
