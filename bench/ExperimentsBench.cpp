// Speed of the numerical core and of whole runs with the window's defaults.
#include <benchmark/benchmark.h>

#include "core/Integrators.h"
#include "experiments/EulerExperiment.h"
#include "experiments/RungeKuttaExperiment.h"
#include "ui/NumberText.h"

using namespace phugoid;

namespace {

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

ExperimentParams Defaults()
{
    return {0.1L, 4, 4.5L, 0.00005L, 20, 0.25L, 20};
}

// One sub-step after another along the default trajectory.
template <SpeedAndAngle (*Step)(Real, Real, std::int32_t)>
void SubStep(benchmark::State& state)
{
    modelState.a = 0.1L;
    modelState.dt = 0.25L;
    SpeedAndAngle s{4, 4.5L};
    for (auto _ : state) {
        s = Step(s.Y, s.Q, 1 << 20);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK_TEMPLATE(SubStep, EulerStep);
BENCHMARK_TEMPLATE(SubStep, RungeKuttaStep);

void EulerExperimentDefaults(benchmark::State& state)
{
    DiscardingOutputs outputs;
    DiscardingRecords records;
    for (auto _ : state)
        benchmark::DoNotOptimize(EulerExperiment(Defaults(), outputs, records));
}
BENCHMARK(EulerExperimentDefaults)->Unit(benchmark::kMillisecond);

void EulerExperimentFineTolerance(benchmark::State& state)
{
    ExperimentParams params = Defaults();
    params.Emax = 0.000001L;  // about two million walked sub-steps
    DiscardingOutputs outputs;
    DiscardingRecords records;
    for (auto _ : state)
        benchmark::DoNotOptimize(EulerExperiment(params, outputs, records));
}
BENCHMARK(EulerExperimentFineTolerance)->Unit(benchmark::kMillisecond)->Iterations(1);

void RungeKuttaExperimentDefaults(benchmark::State& state)
{
    DiscardingOutputs outputs;
    for (auto _ : state)
        benchmark::DoNotOptimize(RungeKuttaExperiment(Defaults(), outputs));
}
BENCHMARK(RungeKuttaExperimentDefaults)->Unit(benchmark::kMicrosecond);

void NumberTextRoundTrip(benchmark::State& state)
{
    Real value = Real(20) / 3;
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseReal(FormatReal(value, ","), ","));
}
BENCHMARK(NumberTextRoundTrip);

}  // namespace

BENCHMARK_MAIN();
