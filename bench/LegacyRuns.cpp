// Built with phugoid renamed phugoid_legacy and bench/legacy first on the include path: what
// names phugoid here, the runs and the oracle included, is the earlier build.
#include "bench/LegacyRuns.h"

#include "bench/DiscardingOutputs.h"
#include "bench/TrigonometryWork.h"
#include "experiments/EulerExperiment.h"
#include "tests/oracle/StraightforwardRuns.h"

namespace legacy {

namespace {

phugoid::ExperimentParams WithEmax(long double Emax)
{
    return {0.1L, 4, 4.5L, Emax, 20, 0.25L, 20};
}

}  // namespace

long double SinCosChain(int count) { return phugoid::work::SinCosChain(count); }

long double Cosines(int count) { return phugoid::work::Cosines(count); }

double AnalysisCosines(int subSteps, int f) { return phugoid::work::AnalysisCosines(subSteps, f); }

std::int32_t EulerRun(long double Emax)
{
    phugoid::DiscardingOutputs outputs;
    phugoid::DiscardingRecords records;
    return phugoid::EulerExperiment(WithEmax(Emax), outputs, records).stepTotal;
}

std::int32_t StraightforwardEulerRun(long double Emax)
{
    phugoid::DiscardingOutputs outputs;
    phugoid::DiscardingRecords records;
    return phugoid::StraightforwardEulerExperiment(WithEmax(Emax), outputs, records).stepTotal;
}

}  // namespace legacy
