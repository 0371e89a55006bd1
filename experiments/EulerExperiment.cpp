#include "experiments/EulerExperiment.h"

#include <memory>

#include "experiments/OscillationAnalysis.h"
#include "experiments/RunSteps.h"

namespace phugoid {

ExperimentResult EulerExperiment(const ExperimentParams& params, RunOutputs& outputs,
                                 RecordOutput& records)
{
    RunState run = StartRun(params, Method::Euler);
    const Real dt = params.dt;
    const auto analysis = std::make_unique<OscillationAnalysis>(records);
    analysis->BeginRun(params.f);
    bool more = true;
    while (more) {
        const RefinedInterval interval = RefineInterval(Method::Euler, run.current, params.Emax);
        const std::int32_t N1 = interval.N1;

        // The plotting pass retraces the accepted coarse run: EulerRun chains the same step.
        SpeedAndAngle start = run.current;
        for (std::int32_t i = 1; i <= N1; ++i) {
            modelState.stepIndex = i;
            const SpeedAndAngle end = EulerStep(start.Y, start.Q, N1);
            analysis->ObserveSubStep(start.Y, start.Q, end.Y, end.Q, run.clock.t, i, N1, dt);
            run.path.Advance(end, dt, N1);
            start = end;
            run.tp = run.tp + dt / N1;
            if (outputs.PlotSwitchOn())
                AppendPoints(outputs, eulerSeries, run.tp, end, run.path);
        }

        run.current = interval.coarse;
        more = run.clock.EndInterval(params, N1, outputs);
    }
    analysis->EndRun();
    return run.clock.Result(params);
}

}  // namespace phugoid
