#include "experiments/RungeKuttaExperiment.h"

#include "experiments/RunSteps.h"

namespace phugoid {

ExperimentResult RungeKuttaExperiment(const ExperimentParams& params, RunOutputs& outputs)
{
    RunState run = StartRun(params, Method::RungeKutta);
    const Real dt = params.dt;
    bool more = true;
    while (more) {
        const RefinedInterval interval =
            RefineInterval(Method::RungeKutta, run.current, params.Emax);
        const std::int32_t N1 = interval.N1;

        // The plotting pass retraces the accepted coarse run on a copy of the state.
        if (outputs.PlotSwitchOn()) {
            modelState.stepIndex = 1;
            SpeedAndAngle start = run.current;
            for (std::int32_t i = 1; i <= N1; ++i) {
                const SpeedAndAngle end = RungeKuttaStep(start.Y, start.Q, N1);
                run.path.Advance(end, dt, N1);
                start = end;
                run.tp = run.tp + dt / N1;
                AppendPoints(outputs, rungeKuttaSeries, run.tp, end, run.path);
                ++modelState.stepIndex;
            }
        }

        run.current = interval.fine;
        more = run.clock.EndInterval(params, N1, outputs);
    }
    return run.clock.Result(params);
}

}  // namespace phugoid
