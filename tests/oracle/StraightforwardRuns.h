// The runs as straightforwardly as they can be written, kept as the oracle for the fast runs:
// every refinement trial integrates both of its counts afresh through the model state, the
// plotting pass integrates the accepted coarse run once more, and every sine and cosine is
// computed where it is used. The fast runs must agree with these in every hand-off, result,
// record and error.
#pragma once

#include "experiments/ExperimentParams.h"
#include "experiments/RunOutputs.h"
#include "output/RecordOutput.h"

namespace phugoid {

ExperimentResult StraightforwardEulerExperiment(const ExperimentParams& params,
                                                RunOutputs& outputs, RecordOutput& records);

ExperimentResult StraightforwardRungeKuttaExperiment(const ExperimentParams& params,
                                                     RunOutputs& outputs);

// The evaluations of the right-hand sides (one DerivY and one DerivQ each) that the
// straightforward runs of this thread have made so far.
std::int64_t StraightforwardRhsEvaluations();

}  // namespace phugoid
