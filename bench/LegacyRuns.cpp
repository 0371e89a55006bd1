// Built with phugoid renamed phugoid_legacy and bench/legacy first on the include path: what
// names phugoid here, the runs and the oracle included, is the earlier build.
#include "bench/LegacyRuns.h"

#include "bench/DiscardingOutputs.h"
#include "bench/TrigonometryWork.h"
#include "experiments/EulerExperiment.h"
#include "tests/oracle/StraightforwardRuns.h"

namespace legacy {

namespace {

phugoid::ExperimentParams Params(const Inputs& in)
{
    return {in.a, in.yn, in.qn, in.Emax, in.Tmax, in.dt, in.f};
}

}  // namespace

long double SinCosChain(int count) { return phugoid::work::SinCosChain(count); }

long double Cosines(int count) { return phugoid::work::Cosines(count); }

double AnalysisCosines(int subSteps, int f) { return phugoid::work::AnalysisCosines(subSteps, f); }

std::int32_t EulerRun(const Inputs& inputs)
{
    phugoid::DiscardingOutputs outputs;
    phugoid::DiscardingRecords records;
    phugoid::ModelState model;
    return phugoid::EulerExperiment(model, Params(inputs), outputs, records).stepTotal;
}

std::int32_t StraightforwardEulerRun(const Inputs& inputs)
{
    phugoid::DiscardingOutputs outputs;
    phugoid::DiscardingRecords records;
    phugoid::ModelState model;
    return phugoid::StraightforwardEulerExperiment(model, Params(inputs), outputs, records)
        .stepTotal;
}

}  // namespace legacy
