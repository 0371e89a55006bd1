// The run behind the Euler button: refinement by doubling inside every interval (the difference
// of two counts compared with Emax directly), then a plotting pass with the coarser count that
// always runs, feeds the oscillation analysis, and appends points while the plot switch is on.
// The next interval starts where the pass ended. At the end the analysis hands its record to
// `records` when it found a period.
//
// A request to stop (runtime/StopRequest.h) ends the run with RunStopped before its next plotted
// sub-step, or within a few thousand sub-steps of a refinement trial: a sub-step's four points
// are always handed over together.
#pragma once

#include "core/ModelState.h"
#include "experiments/ExperimentParams.h"
#include "experiments/RunOutputs.h"
#include "output/RecordOutput.h"

namespace phugoid {

// The run works on `model`, which its caller owns.
ExperimentResult EulerExperiment(ModelState& model, const ExperimentParams& params,
                                 RunOutputs& outputs, RecordOutput& records,
                                 const RunLimits& limits = {});

}  // namespace phugoid
