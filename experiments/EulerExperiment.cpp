#include "experiments/EulerExperiment.h"

#include <algorithm>
#include <cmath>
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
        const std::int32_t N1 = interval.N1;
        const SubStepDivisor<Real> perSubStep(N1);

        // The plotting pass retraces the accepted coarse run.
        points.Pass([&] {
            KnownState start = run.current;
            for (std::int32_t i = 1; i <= N1; ++i) {
                stop.Heed();
                model.stepIndex = i;
                const KnownState end = NextSubStep(model, Method::Euler, interval, i, start);
                analysis->ObserveSubStep(start, end, run.clock.t, i, perSubStep, dt);
                run.path.Advance(end, dt, perSubStep);
                run.slowest = std::min(run.slowest, std::fabs(end.Y.LongDouble()));
                start = end;
                run.tp = run.tp + dt / perSubStep;
                if (outputs.PlotSwitchOn())
                    points.Add(run.tp, end, run.path);
            }
        });

        run.current = NextStart(Method::Euler, interval);
        more = run.EndInterval(params, interval, outputs, true);
    }
    analysis->EndRun();
    return run.clock.Result(params);
}

}  // namespace phugoid
