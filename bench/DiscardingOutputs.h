// Outputs of a run that take every hand-off, as doubles like the window's, and keep nothing, for
// timing a run without a window.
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
    void AppendSubSteps(const MethodSeries&, std::span<const SubStepPoints> block,
                        std::size_t& taken) override
    {
        for (const SubStepPoints& points : block) {
            SubStepDoubles doubles;
            benchmark::DoNotOptimize(ToDoubles(points, doubles));
            benchmark::DoNotOptimize(doubles);
            ++taken;
        }
    }
    void SetProgress(std::int32_t) override {}
};

class DiscardingRecords : public RecordOutput {
public:
    void AppendRecord(Real, Real) override {}
};

}  // namespace phugoid
