// The run behind the Runge–Kutta button: refinement by doubling inside every interval (the
// difference of two counts divided by 15), and, while the plot switch is on, a plotting pass with
// the coarser count. The next interval starts from the finer count's result.
//
// A request to stop (runtime/StopRequest.h) ends the run with RunStopped before its next plotted
// sub-step, or within a few thousand sub-steps of a refinement trial: a sub-step's four points
// are always handed over together.
#pragma once

#include "core/ModelState.h"
#include "experiments/ExperimentParams.h"
#include "experiments/RunOutputs.h"

namespace phugoid {

// The run works on `model`, which its caller owns.
ExperimentResult RungeKuttaExperiment(ModelState& model, const ExperimentParams& params,
                                      RunOutputs& outputs, const RunLimits& limits = {});

}  // namespace phugoid
