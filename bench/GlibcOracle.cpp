// Built with phugoid renamed phugoid_glibc and bench/glibc first on the include path: the oracle
// here calls glibc's sinl and cosl.
#include "bench/GlibcOracle.h"

#include "bench/DiscardingOutputs.h"
#include "tests/oracle/StraightforwardRuns.h"

namespace glibc {

namespace {

// The caller's ExperimentParams belongs to the other build and is a different type once phugoid is
// renamed, so plain numbers are converted here. The initialiser goes by position: two long doubles
// swapped would still compile.
phugoid::ExperimentParams Params(const legacy::Inputs& in)
{
    return {in.a, in.yn, in.qn, in.Emax, in.Tmax, in.dt, in.f};
}

}  // namespace

// Model and outputs are made anew for each call, so no state carries over between timed runs.
std::int32_t StraightforwardEulerRun(const legacy::Inputs& inputs)
{
    phugoid::DiscardingOutputs outputs;
    phugoid::DiscardingRecords records;
    phugoid::ModelState model;
    return phugoid::StraightforwardEulerExperiment(model, Params(inputs), outputs, records)
        .stepTotal;
}

std::optional<std::int32_t> StraightforwardRun(std::string_view method,
                                               const legacy::Inputs& inputs)
{
    // An unknown name ends here before any run starts; the straightforward program then prints its
    // usage and exits with 2.
    const std::optional<phugoid::Method> named = phugoid::MethodNamed(method);
    if (!named)
        return std::nullopt;
    phugoid::DiscardingOutputs outputs;
    phugoid::DiscardingRecords records;
    phugoid::ModelState model;
    return phugoid::StraightforwardExperiment(model, *named, Params(inputs), outputs, records)
        .stepTotal;
}

// Unlike the Euler run, this one takes no record output.
std::int32_t StraightforwardRungeKuttaRun(const legacy::Inputs& inputs)
{
    phugoid::DiscardingOutputs outputs;
    phugoid::ModelState model;
    return phugoid::StraightforwardRungeKuttaExperiment(model, Params(inputs), outputs).stepTotal;
}

}  // namespace glibc
