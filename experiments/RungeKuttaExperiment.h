// The run behind the Runge–Kutta button: refinement by doubling inside every interval (the
// difference of two counts divided by 15), and, while the plot switch is on, a plotting pass with
// the coarser count. The next interval starts from the finer count's result. It is RunExperiment
// (Experiment.h) of the Runge–Kutta method.
#pragma once

#include "experiments/Experiment.h"

namespace phugoid {

// The run works on `model`, which its caller owns.
ExperimentResult RungeKuttaExperiment(ModelState& model, const ExperimentParams& params,
                                      RunOutputs& outputs, const RunLimits& limits = {});

}  // namespace phugoid
