/*
 * Carries the run forward interval by interval: each refined interval is walked again for the plot
 * if the switch is on, and then supplies the next start. Refinement and plotting share one stop
 * object. The loop ends once EndInterval returns false, and the result comes from the run's clock.
 */
#include "experiments/RungeKuttaExperiment.h"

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
        // The switch is asked once, before the pass, which runs only where it is on.
        const bool plotted = outputs.PlotSwitchOn();
        if (plotted)
            PlottingPass(
                run, model, Method::RungeKutta, interval, dt, stop, points,
                [](const KnownState&, const KnownState&, std::int32_t,
                   const SubStepDivisor<Real>&) {},
                [] { return true; });

        // Must follow the plotting pass, which is handed `run` while run.current still holds this
        // interval's start.
        run.current = NextStart(Method::RungeKutta, interval);
        more = run.EndInterval(params, interval, outputs, plotted);
    }
    return run.clock.Result(params);
}

}  // namespace phugoid
