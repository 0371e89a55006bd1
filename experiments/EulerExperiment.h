// The run behind the Euler button: refinement by doubling inside every interval (the difference
// of two counts compared with Emax directly), then a plotting pass with the coarser count that
// always runs, feeds the oscillation analysis, and appends points while the plot switch is on.
// The next interval starts where the pass ended. At the end the analysis hands its record to
// `records` when it found a period. It is RunExperiment (Experiment.h) of the Euler method.
#pragma once

#include "experiments/Experiment.h"

namespace phugoid {

// The run works on `model`, which its caller owns.
ExperimentResult EulerExperiment(ModelState& model, const ExperimentParams& params,
                                 RunOutputs& outputs, RecordOutput& records,
                                 const RunLimits& limits = {});

}  // namespace phugoid
