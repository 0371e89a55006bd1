// The runs against the straightforward oracle, headless: CPU time per run with the window's
// defaults and with finer tolerances, two threads against one, whole processes against the
// straightforward program, and one sub-step of each method.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/DiscardingOutputs.h"
#include "bench/GlibcOracle.h"
#include "bench/LegacyRuns.h"
#include "bench/Paired.h"
#include "bench/TrigonometryWork.h"
#include "core/Integrators.h"
#include "experiments/EulerExperiment.h"
#include "experiments/Experiment.h"
#include "experiments/RungeKuttaExperiment.h"
#include "tests/oracle/StraightforwardRuns.h"
#include "text/NumberText.h"
#include "text/ReadParams.h"

using namespace phugoid;

namespace {

// The window's defaults but Emax.
ExperimentParams WithEmax(long double Emax)
{
    ExperimentParams params = DefaultParams();
    params.Emax = Emax;
    return params;
}

legacy::Inputs LegacyInputs(const ExperimentParams& params)
{
    return {params.a.LongDouble(),
            params.yn.LongDouble(),
            params.qn.LongDouble(),
            params.Emax.LongDouble(),
            params.Tmax.LongDouble(),
            params.dt.LongDouble(),
            params.f};
}

void Euler(benchmark::State& state, long double Emax, bool straightforward)
{
    DiscardingOutputs outputs;
    DiscardingRecords records;
    ModelState model;
    const ExperimentParams params = WithEmax(Emax);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            straightforward ? StraightforwardEulerExperiment(model, params, outputs, records)
                            : EulerExperiment(model, params, outputs, records));
}

void RungeKutta(benchmark::State& state, long double Emax, bool straightforward)
{
    DiscardingOutputs outputs;
    ModelState model;
    const ExperimentParams params = WithEmax(Emax);
    for (auto _ : state)
        benchmark::DoNotOptimize(straightforward
                                     ? StraightforwardRungeKuttaExperiment(model, params, outputs)
                                     : RungeKuttaExperiment(model, params, outputs));
}

// Each run, and the straightforward oracle with the same inputs.
BENCHMARK_CAPTURE(Euler, Defaults, 0.00005L, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Euler, DefaultsStraightforward, 0.00005L, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Euler, Emax5e_6, 0.000005L, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Euler, Emax5e_6Straightforward, 0.000005L, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Euler, Emax5e_7, 0.0000005L, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Euler, Emax5e_7Straightforward, 0.0000005L, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(RungeKutta, Defaults, 0.00005L, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RungeKutta, DefaultsStraightforward, 0.00005L, true)
    ->Unit(benchmark::kMicrosecond);

// The same comparisons as ratios of the wall time of a run to that of an oracle, timed in turn
// (with one thread, the run's CPU time); the Euler run with one thread and with two.
template <class Oracle>
void EulerOver(benchmark::State& state, long double Emax, std::int32_t threads, Oracle oracle)
{
    DiscardingOutputs outputs;
    DiscardingRecords records;
    const ExperimentParams params = WithEmax(Emax);
    RunLimits limits;
    limits.threads = threads;
    ModelState model;
    Paired(
        state, [] {}, [&] { EulerExperiment(model, params, outputs, records, limits); },
        [&] { oracle(params); });
}

void EulerOverStraightforward(benchmark::State& state, long double Emax, std::int32_t threads)
{
    EulerOver(state, Emax, threads, [](const ExperimentParams& params) {
        DiscardingOutputs outputs;
        DiscardingRecords records;
        ModelState model;
        StraightforwardEulerExperiment(model, params, outputs, records);
    });
}
BENCHMARK_CAPTURE(EulerOverStraightforward, Defaults, 0.00005L, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EulerOverStraightforward, Emax5e_6, 0.000005L, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EulerOverStraightforward, Emax5e_7, 0.0000005L, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(EulerOverStraightforward, Emax5e_7TwoThreads, 0.0000005L, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void RungeKuttaOverStraightforward(benchmark::State& state)
{
    DiscardingOutputs outputs;
    const ExperimentParams params = DefaultParams();
    ModelState model;
    Paired(
        state, [] {}, [&] { RungeKuttaExperiment(model, params, outputs); },
        [&] { StraightforwardRungeKuttaExperiment(model, params, outputs); });
}
BENCHMARK(RungeKuttaOverStraightforward)->Unit(benchmark::kMicrosecond);

// Sine and cosine, and the whole Euler run, against the earlier reduction + FSINCOS
// (bench/LegacyRuns.h): the same code with either, timed in turn.
void SinCosChainOverLegacy(benchmark::State& state)
{
    Paired(
        state, [] {}, [] { benchmark::DoNotOptimize(work::SinCosChain(100000)); },
        [] { benchmark::DoNotOptimize(legacy::SinCosChain(100000)); });
}
BENCHMARK(SinCosChainOverLegacy)->Unit(benchmark::kMillisecond);

void CosinesOverLegacy(benchmark::State& state)
{
    Paired(
        state, [] {}, [] { benchmark::DoNotOptimize(work::Cosines(100000)); },
        [] { benchmark::DoNotOptimize(legacy::Cosines(100000)); });
}
BENCHMARK(CosinesOverLegacy)->Unit(benchmark::kMillisecond);

void AnalysisCosinesOverLegacy(benchmark::State& state)
{
    Paired(
        state, [] {}, [] { benchmark::DoNotOptimize(work::AnalysisCosines(5000, 20)); },
        [] { benchmark::DoNotOptimize(legacy::AnalysisCosines(5000, 20)); });
}
BENCHMARK(AnalysisCosinesOverLegacy)->Unit(benchmark::kMillisecond);

void EulerOverLegacy(benchmark::State& state, long double Emax)
{
    DiscardingOutputs outputs;
    DiscardingRecords records;
    const ExperimentParams params = WithEmax(Emax);
    ModelState model;
    Paired(
        state, [] {}, [&] { EulerExperiment(model, params, outputs, records); },
        [&] { legacy::EulerRun(LegacyInputs(params)); });
}
BENCHMARK_CAPTURE(EulerOverLegacy, Defaults, 0.00005L)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EulerOverLegacy, Emax5e_7, 0.0000005L)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The run against the oracle as it was, with the earlier sine and cosine.
void EulerOverLegacyStraightforward(benchmark::State& state, long double Emax)
{
    DiscardingOutputs outputs;
    DiscardingRecords records;
    const ExperimentParams params = WithEmax(Emax);
    ModelState model;
    Paired(
        state, [] {}, [&] { EulerExperiment(model, params, outputs, records); },
        [&] { legacy::StraightforwardEulerRun(LegacyInputs(params)); });
}
BENCHMARK_CAPTURE(EulerOverLegacyStraightforward, Emax5e_7, 0.0000005L)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The runs, with one thread and with two, against the oracle built with glibc's sinl and cosl
// (bench/GlibcOracle.h), which a straightforward program would call: wall time, timed in turn.
void EulerOverGlibcStraightforward(benchmark::State& state, long double Emax, std::int32_t threads)
{
    EulerOver(state, Emax, threads, [](const ExperimentParams& params) {
        glibc::StraightforwardEulerRun(LegacyInputs(params));
    });
}
BENCHMARK_CAPTURE(EulerOverGlibcStraightforward, Emax5e_7, 0.0000005L, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(EulerOverGlibcStraightforward, Emax5e_7TwoThreads, 0.0000005L, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void RungeKuttaOverGlibcStraightforward(benchmark::State& state, long double Emax,
                                        std::int32_t threads)
{
    DiscardingOutputs outputs;
    const ExperimentParams params = WithEmax(Emax);
    RunLimits limits;
    limits.threads = threads;
    ModelState model;
    Paired(
        state, [] {}, [&] { RungeKuttaExperiment(model, params, outputs, limits); },
        [&] { glibc::StraightforwardRungeKuttaRun(LegacyInputs(params)); });
}
BENCHMARK_CAPTURE(RungeKuttaOverGlibcStraightforward, Emax3e_18, 3e-18L, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(RungeKuttaOverGlibcStraightforward, Emax3e_18TwoThreads, 3e-18L, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Two threads over one, in the same process, timed in turn: the runs that a class explores, where
// the second thread once cost hundreds of times one thread's time (a stall near a = 0.3, an
// overflow), the default Runge-Kutta run, too short for the second thread to start, and the
// Euler run at Emax 5e-7 on one core, where it gives up. Wall time; a ratio at or below 1 means
// two threads cost nothing.
void TwoThreadsOverOne(benchmark::State& state, Method method, void (*change)(ExperimentParams&),
                       bool oneCore)
{
    DiscardingOutputs outputs;
    DiscardingRecords records;
    ExperimentParams params = DefaultParams();
    change(params);
    ModelState model;
    cpu_set_t before;
    sched_getaffinity(0, sizeof before, &before);
    if (oneCore) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    const auto run = [&](std::int32_t threads) {
        RunLimits limits;
        limits.threads = threads;
        try {
            RunExperiment(model, method, params, outputs, records, limits);
        } catch (const Exception&) {
            // The overflow ends the run, with either thread count.
        }
    };
    Paired(
        state, [] {}, [&] { run(2); }, [&] { run(1); });
    sched_setaffinity(0, sizeof before, &before);
}
BENCHMARK_CAPTURE(
    TwoThreadsOverOne, EulerStallAt0_3, Method::Euler, [](ExperimentParams& p) { p.a = 0.3L; },
    false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(
    TwoThreadsOverOne, EulerOverflow, Method::Euler,
    [](ExperimentParams& p) { p = {0.459L, -1.87266L, 5.7L, 0.19L, 12.3L, 0.2L, 17}; }, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(
    TwoThreadsOverOne, RungeKuttaDefaults, Method::RungeKutta, [](ExperimentParams&) {}, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(
    TwoThreadsOverOne, EulerEmax5e_7OnOneCore, Method::Euler,
    [](ExperimentParams& p) { p.Emax = 0.0000005L; }, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Whole processes, timed in turn: phugoid-run against the straightforward program
// (bench/StraightforwardProgram.cpp), both started afresh, so that the start, the page faults and
// the outputs count. `ratio` is the wall time's; `cpu` the ratio of the CPU times; `faults`
// phugoid-run's page faults (the median). (Its peak memory cannot be had here: a child's counts
// that of this program, whose memory it shares until it starts phugoid-run.)
void ProcessOverStraightforward(benchmark::State& state, const char* method, const char* Emax,
                                const char* threads)
{
    const auto run = [](std::vector<const char*> argv) {
        argv.push_back(nullptr);
        pid_t child = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()),
                    environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        return usage;
    };
    const auto cpuSeconds = [](const rusage& usage) {
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    };
    std::vector<double> cpu;
    std::vector<double> faults;
    rusage runner{};
    Paired(
        state, [] {},
        [&] {
            runner = run(
                {PHUGOID_RUN, "--method", method, "--emax", Emax, "--threads", threads, "--json"});
        },
        [&] {
            cpu.push_back(cpuSeconds(runner) /
                          cpuSeconds(run({PHUGOID_STRAIGHTFORWARD, method, Emax})));
            faults.push_back(static_cast<double>(runner.ru_minflt + runner.ru_majflt));
        });
    state.counters["cpu"] = Median(cpu);
    state.counters["faults"] = Median(faults);
}
BENCHMARK_CAPTURE(ProcessOverStraightforward, EulerEmax5e_7, "euler", "5e-7", "1")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(ProcessOverStraightforward, EulerEmax5e_7TwoThreads, "euler", "5e-7", "2")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(ProcessOverStraightforward, RungeKuttaEmax3e_18TwoThreads, "rk4", "3e-18", "2")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One sub-step after another along the default trajectory, each angle's sine and cosine handed on.
template <SpeedAndAngle (*Step)(const ModelState&, const KnownState&, std::int32_t)>
void SubStep(benchmark::State& state)
{
    const ExperimentParams defaults = DefaultParams();
    ModelState model;
    model.a = defaults.a;
    model.dt = defaults.dt;
    KnownState s = KnownState::Of({defaults.yn, defaults.qn});
    for (auto _ : state) {
        s = KnownState::Of(Step(model, s, 1 << 20));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK_TEMPLATE(SubStep, EulerStep);
BENCHMARK_TEMPLATE(SubStep, RungeKuttaStep);

void SineAndCosine(benchmark::State& state)
{
    Real angle = 4.5L;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SinCos(angle));
        angle = angle + Real(1e-6L);
    }
}
BENCHMARK(SineAndCosine);

void NumberTextRoundTrip(benchmark::State& state)
{
    Real value = Real(20) / 3;
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseReal(FormatReal(value, ","), ","));
}
BENCHMARK(NumberTextRoundTrip);

}  // namespace

BENCHMARK_MAIN();
