#include "experiments/RungeKuttaExperiment.h"

#include <algorithm>
#include <cmath>

#include "experiments/RefinedIntervals.h"
#include "experiments/RunSteps.h"

namespace phugoid {

ExperimentResult RungeKuttaExperiment(ModelState& model, const ExperimentParams& params,
                                      RunOutputs& outputs, const RunLimits& limits)
{
    RunState run = StartRun(model, params, Method::RungeKutta);
    const Real dt = params.dt;
    RunStop ownStop;
    RunStop& stop = limits.stop ? *limits.stop : ownStop;
    RefinedIntervals intervals(model, Method::RungeKutta, params, limits, stop, run.clock,
                               run.current);
    PlottedPoints points(outputs, rungeKuttaSeries, model);
    bool more = true;
    while (more) {
        const RefinedInterval interval = intervals.Next();
        const std::int32_t N1 = interval.N1;

        // The plotting pass retraces the accepted coarse run on a copy of the state.
        const bool plotted = outputs.PlotSwitchOn();
        if (plotted) {
            const SubStepDivisor<Real> perSubStep(N1);
            points.Pass([&] {
                KnownState start = run.current;
                for (std::int32_t i = 1; i <= N1; ++i) {
                    stop.Heed();
                    model.stepIndex = i;
                    const KnownState end =
                        NextSubStep(model, Method::RungeKutta, interval, i, start);
                    run.path.Advance(end, dt, perSubStep);
                    run.slowest = std::min(run.slowest, std::fabs(end.Y.LongDouble()));
                    start = end;
                    run.tp = run.tp + dt / perSubStep;
                    points.Add(run.tp, end, run.path);
                }
            });
            model.stepIndex = N1 + 1;
        }

        run.current = NextStart(Method::RungeKutta, interval);
        more = run.EndInterval(params, interval, outputs, plotted);
    }
    return run.clock.Result(params);
}

}  // namespace phugoid
