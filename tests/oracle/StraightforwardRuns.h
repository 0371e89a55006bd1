// The runs as straightforwardly as they can be written, kept as the oracle for the fast runs:
// every refinement trial integrates both of its counts afresh through the model state, the
// plotting pass integrates the accepted coarse run once more, a fixed count's interval is walked
// once as its points are made, Dormand–Prince walks each interval step by step with its tableau
// as a table, and every sine and cosine is computed where it is used. Its input checks, its clock,
// its methods' facts (their steps, divisors and where the next interval starts) and its
// oscillation analysis are its own, written from the behaviour: of the program it uses only the
// right-hand sides, the sine and cosine, the checked arithmetic and Dormand–Prince's step factor
// (StepFactor, which defines the next step's length), so that a fault anywhere else shows. The
// fast runs must agree with these in every hand-off, result, record, error and field of the model
// state.
// May use: runtime/ core/ output/RecordOutput.h experiments/RunOutputs.h
#pragma once

#include "core/ExperimentParams.h"
#include "core/ModelState.h"
#include "experiments/RunOutputs.h"
#include "output/RecordOutput.h"

namespace phugoid {

// A run of any method, with a fixed count where params.fixedCount is above 0; `finestCount` as
// RunLimits::finestCount. The result's evaluations are those that this run made.
ExperimentResult StraightforwardExperiment(ModelState& model, Method method,
                                           const ExperimentParams& params, RunOutputs& outputs,
                                           RecordOutput& records,
                                           std::int32_t finestCount = 1 << 30);

ExperimentResult StraightforwardEulerExperiment(ModelState& model, const ExperimentParams& params,
                                                RunOutputs& outputs, RecordOutput& records);

ExperimentResult StraightforwardRungeKuttaExperiment(ModelState& model,
                                                     const ExperimentParams& params,
                                                     RunOutputs& outputs);

// The evaluations of the right-hand sides (one DerivY and one DerivQ each) that the
// straightforward runs of this thread have made so far.
std::int64_t StraightforwardRhsEvaluations();

}  // namespace phugoid
