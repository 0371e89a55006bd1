// Outputs of a run that take every hand-off as the window would (each point converted to
// doubles) and keep nothing, for timing a run without a window.
#pragma once

#include <benchmark/benchmark.h>

#include "experiments/RunOutputs.h"
#include "output/RecordOutput.h"

namespace phugoid {

class DiscardingOutputs : public RunOutputs {
public:
    bool PlotSwitchOn() override { return true; }
    void AppendPoint(Series, Real x, Real y) override
    {
        benchmark::DoNotOptimize(ToDouble(x));
        benchmark::DoNotOptimize(ToDouble(y));
    }
    void SetProgress(std::int32_t) override {}
};

class DiscardingRecords : public RecordOutput {
public:
    void AppendRecord(Real, Real) override {}
};

}  // namespace phugoid
