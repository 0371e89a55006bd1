// The run of any method: its intervals, one after another from the start, each walked as the
// method's control chooses (refined by doubling, or by an embedded pair's error estimate) or with
// a fixed count; the plotting pass that makes the points, the flight path and, where the method
// measures it, the oscillation's analysis; the progress; and the result. The window's two buttons
// run Euler (EulerExperiment.h) and Runge–Kutta (RungeKuttaExperiment.h) through it.
//
// A request to stop (runtime/StopRequest.h) ends the run with RunStopped before its next plotted
// sub-step, or within a few thousand sub-steps of a walk: a sub-step's four points are always
// handed over together.
#pragma once

#include "core/ExperimentParams.h"
#include "core/ModelState.h"
#include "experiments/RunOutputs.h"
#include "output/RecordOutput.h"

namespace phugoid {

// The run works on `model`, which its caller owns; `records` takes the oscillation's record where
// the method measures it.
ExperimentResult RunExperiment(ModelState& model, Method method, const ExperimentParams& params,
                               RunOutputs& outputs, RecordOutput& records,
                               const RunLimits& limits = {});

// Refuses inputs with which a run would not end (dt ≤ 0, Emax ≤ 0 where no fixed count is given,
// a negative fixed count, and where the method measures the oscillation f above the 10000 sums
// the analysis holds), or with which it has more intervals than the step total can count (every
// interval walks at least one sub-step, or the fixed count): what a run checks before anything
// happens.
void CheckRunInputs(const ExperimentParams& params, Method method);

// Whether a run of these inputs has more than `count` intervals (dt > 0), found without counting
// them one by one.
bool MoreIntervalsThan(const ExperimentParams& params, std::int64_t count);

}  // namespace phugoid
