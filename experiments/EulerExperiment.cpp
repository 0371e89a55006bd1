#include "experiments/EulerExperiment.h"

#include <memory>

#include "experiments/OscillationAnalysis.h"
#include "experiments/RunSteps.h"

namespace phugoid {

ExperimentResult EulerExperiment(const ExperimentParams& params, RunOutputs& outputs,
                                 RecordOutput& records)
{
    CheckExperimentParams(params, Method::Euler);
    modelState.a = params.a;
    modelState.dt = params.dt;
    const Real dt = params.dt;

    IntervalClock clock;
    Real tp = 0;
    FlightPath path;
    SpeedAndAngle current{params.yn, params.qn};
    const auto analysis = std::make_unique<OscillationAnalysis>(records);
    analysis->BeginRun(params.f);
    bool more = true;
    while (more) {
        const RefinedInterval interval = RefineInterval(Method::Euler, current, params.Emax);
        const std::int32_t N1 = interval.N1;

        // The plotting pass retraces the accepted coarse run: EulerRun chains the same step.
        SpeedAndAngle start = current;
        for (std::int32_t i = 1; i <= N1; ++i) {
            modelState.stepIndex = i;
            const SpeedAndAngle end = EulerStep(start.Y, start.Q, N1);
            analysis->ObserveSubStep(start.Y, start.Q, end.Y, end.Q, clock.t, i, N1, dt);
            path.Advance(end, dt, N1);
            start = end;
            tp = tp + dt / N1;
            if (outputs.PlotSwitchOn())
                AppendPoints(outputs, eulerSeries, tp, end, path);
        }

        current = interval.coarse;
        more = clock.EndInterval(params, N1, outputs);
    }
    analysis->EndRun();
    return clock.Result(params);
}

}  // namespace phugoid
