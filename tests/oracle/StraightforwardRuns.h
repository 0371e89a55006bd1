// The runs as straightforwardly as they can be written, kept as the oracle for the fast runs:
// every refinement trial integrates both of its counts afresh through the model state, the
// plotting pass integrates the accepted coarse run once more, and every sine and cosine is
// computed where it is used. Its input checks, its clock and its oscillation analysis are its
// own, written from the behaviour: of the program it uses only the right-hand sides, the sine
// and cosine and the checked arithmetic, so that a fault anywhere else shows. The fast runs must
// agree with these in every hand-off, result, record, error and field of the model state.
// May use: runtime/ core/ output/RecordOutput.h experiments/ExperimentParams.h
//     experiments/RunOutputs.h
#pragma once

#include "core/ModelState.h"
#include "experiments/ExperimentParams.h"
#include "experiments/RunOutputs.h"
#include "output/RecordOutput.h"

namespace phugoid {

ExperimentResult StraightforwardEulerExperiment(ModelState& model, const ExperimentParams& params,
                                                RunOutputs& outputs, RecordOutput& records);

ExperimentResult StraightforwardRungeKuttaExperiment(ModelState& model,
                                                     const ExperimentParams& params,
                                                     RunOutputs& outputs);

// The evaluations of the right-hand sides (one DerivY and one DerivQ each) that the
// straightforward runs of this thread have made so far.
std::int64_t StraightforwardRhsEvaluations();

}  // namespace phugoid
