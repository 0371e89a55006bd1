#include "experiments/RungeKuttaExperiment.h"

#include "experiments/RunSteps.h"

namespace phugoid {

ExperimentResult RungeKuttaExperiment(const ExperimentParams& params, RunOutputs& outputs)
{
    CheckExperimentParams(params, Method::RungeKutta);
    modelState.a = params.a;
    modelState.dt = params.dt;
    const Real dt = params.dt;

    IntervalClock clock;
    Real tp = 0;
    FlightPath path;
    SpeedAndAngle current{params.yn, params.qn};
    bool more = true;
    while (more) {
        const RefinedInterval interval =
            RefineInterval(Method::RungeKutta, current, params.Emax);
        const std::int32_t N1 = interval.N1;

        // The plotting pass retraces the accepted coarse run on a copy of the state.
        if (outputs.PlotSwitchOn()) {
            modelState.stepIndex = 1;
            SpeedAndAngle start = current;
            for (std::int32_t i = 1; i <= N1; ++i) {
                const SpeedAndAngle end = RungeKuttaStep(start.Y, start.Q, N1);
                path.Advance(end, dt, N1);
                start = end;
                tp = tp + dt / N1;
                AppendPoints(outputs, rungeKuttaSeries, tp, end, path);
                ++modelState.stepIndex;
            }
        }

        current = interval.fine;
        more = clock.EndInterval(params, N1, outputs);
    }
    return clock.Result(params);
}

}  // namespace phugoid
