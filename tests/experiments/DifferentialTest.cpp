// The fast runs against the straightforward ones: for a table of inputs that reaches every path
// of a run (its errors included), with every method, refined and with fixed counts, every call to
// the outputs, the result, the record, the error and the model state must be the same, bit for
// bit. The fast runs go with their usual limits and with a replay limit so small that most
// plotting passes integrate again, each with one thread and with two. The straightforward runs,
// which integrate every count of every trial anew, evaluate the right-hand sides as often as
// RhsEvaluations says, and the fast runs report as many.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "experiments/EulerExperiment.h"
#include "experiments/Experiment.h"
#include "experiments/RungeKuttaExperiment.h"
#include "tests/experiments/RecordingOutputs.h"
#include "tests/oracle/StraightforwardRuns.h"
#include "tests/support/Defaults.h"

using namespace phugoid;

namespace {

struct Inputs {
    const char* name;
    ExperimentParams params;
    bool plotSwitch = true;
    // Where not every method: those that reach the tolerance in a test's time.
    std::vector<Method> methods = {Method::Euler, Method::Heun, Method::RungeKutta,
                                   Method::DormandPrince};
};

// The case as gtest shows it beside the test's name, in place of a dump of its bytes.
void PrintTo(const Inputs& inputs, std::ostream* out)
{
    *out << '"' << inputs.name << '"' << (inputs.plotSwitch ? "" : ", plot switch off");
}

ExperimentParams With(void (*change)(ExperimentParams&))
{
    ExperimentParams params = test::Defaults();
    change(params);
    return params;
}

const std::vector<Method> beyondEuler = {Method::Heun, Method::RungeKutta, Method::DormandPrince};

const Inputs table[] = {
    {"defaults", With([](ExperimentParams&) {})},
    {"tight Emax", With([](ExperimentParams& p) { p.Emax = 0.00001L; })},
    {"very tight Emax",
     With([](ExperimentParams& p) { p.Emax = 1e-10L; }),
     true,
     {Method::RungeKutta, Method::DormandPrince}},
    {"tight Emax, Heun", With([](ExperimentParams& p) { p.Emax = 1e-8L; }), true, beyondEuler},
    {"loose Emax", With([](ExperimentParams& p) { p.Emax = 1; })},
    {"tiny dt", With([](ExperimentParams& p) {
         p.dt = 0.001L;
         p.Tmax = 1;
     })},
    {"large dt", With([](ExperimentParams& p) {
         p.dt = 2;
         p.Emax = 0.001L;
     })},
    {"Tmax below dt", With([](ExperimentParams& p) { p.Tmax = 0.1L; })},
    {"Tmax 0", With([](ExperimentParams& p) { p.Tmax = 0; })},
    {"Tmax negative", With([](ExperimentParams& p) { p.Tmax = -3; })},
    {"yn 0", With([](ExperimentParams& p) { p.yn = 0; })},
    {"growing to overflow", With([](ExperimentParams& p) {
         p.a = -0.1L;
         p.Emax = 0.001L;
     })},
    {"f 0", With([](ExperimentParams& p) { p.f = 0; })},
    {"f 1", With([](ExperimentParams& p) { p.f = 1; })},
    {"f 10000, short", With([](ExperimentParams& p) {
         p.f = 10000;
         p.Tmax = 8;
     })},
    {"plot switch off", With([](ExperimentParams&) {}), false},
    {"angles far out", With([](ExperimentParams& p) {
         p.qn = 1e12L;
         p.Tmax = 2;
     })},
    {"no drag, slow", With([](ExperimentParams& p) {
         p.a = 0;
         p.yn = 0.3L;
         p.qn = -1;
     })},
    {"fixed 1", With([](ExperimentParams& p) { p.fixedCount = 1; })},
    {"fixed 3, no drag", With([](ExperimentParams& p) {
         p.fixedCount = 3;
         p.a = 0;
         p.Tmax = 40;
     })},
    {"fixed 64, plot switch off", With([](ExperimentParams& p) { p.fixedCount = 64; }), false},
    {"fixed 1000, short", With([](ExperimentParams& p) {
         p.fixedCount = 1000;
         p.Tmax = 3;
     })},
    {"fixed, large dt to overflow", With([](ExperimentParams& p) {
         p.fixedCount = 2;
         p.dt = 3;
         p.a = -0.5L;
     })},
    {"fixed, yn 0", With([](ExperimentParams& p) {
         p.fixedCount = 4;
         p.yn = 0;
     })},
    {"fixed, Tmax 0", With([](ExperimentParams& p) {
         p.fixedCount = 5;
         p.Tmax = 0;
     })},
    {"fixed, the step total exceeded", With([](ExperimentParams& p) {
         p.fixedCount = 1 << 28;
         p.Tmax = 2;
     })},
};

using Outcome = RunOutcome<>;

void ExpectSame(const Outcome& expected, const Outcome& actual)
{
    ExpectSameEvents(expected.outputs, actual.outputs);
    EXPECT_EQ(expected.error, actual.error);
    ExpectSameEnds(expected.result, actual.result, expected.records, actual.records);
    EXPECT_EQ(actual.model.stepCount, expected.model.stepCount);
    EXPECT_EQ(actual.model.stepIndex, expected.model.stepIndex);
    // After a fault the speed and angle are those of the fault's moment, which the fast runs hold
    // in a state of their own.
    if (expected.result) {
        EXPECT_TRUE(test::SameBits(actual.model.Y, expected.model.Y) &&
                    test::SameBits(actual.model.Q, expected.model.Q));
    }
}

// The straightforward run made the evaluations that the method makes.
void ExpectTheMethodsEvaluations(Method method, const Inputs& inputs,
                                 const Outcome& straightforward)
{
    if (!straightforward.result)
        return;
    const auto intervals = static_cast<std::int64_t>(straightforward.outputs.Progress().size());
    EXPECT_TRUE(PossibleRhsEvaluations(method, inputs.plotSwitch, inputs.params.fixedCount,
                                       straightforward.result->stepTotal, intervals,
                                       straightforward.result->rhsEvaluations))
        << straightforward.result->rhsEvaluations;
}

std::string LimitsTried(const RunLimits& limits)
{
    return "replay count " + std::to_string(limits.replayCount) + ", " +
           std::to_string(limits.threads) + " thread(s)";
}

class FastAndStraightforwardRuns : public ::testing::TestWithParam<Inputs> {};

TEST_P(FastAndStraightforwardRuns, Agree)
{
    const Inputs& inputs = GetParam();
    // The usual limits and a tiny replay, each with one thread and with two.
    std::vector<RunLimits> limitsTried(4);
    limitsTried[1].replayCount = limitsTried[3].replayCount = 4;
    limitsTried[2].threads = limitsTried[3].threads = 2;

    for (Method method : inputs.methods) {
        SCOPED_TRACE(TraitsOf(method).name);
        const Outcome straightforward(
            [&](ModelState& model, RunOutputs& outputs, RecordOutput& records) {
                return StraightforwardExperiment(model, method, inputs.params, outputs, records);
            },
            WithPlotSwitch(inputs.plotSwitch));
        ExpectTheMethodsEvaluations(method, inputs, straightforward);
        for (const RunLimits& limits : limitsTried) {
            SCOPED_TRACE(LimitsTried(limits));
            ExpectSame(straightforward, Outcome(
                                            [&](ModelState& m, RunOutputs& o, RecordOutput& r) {
                                                return RunExperiment(m, method, inputs.params, o, r,
                                                                     limits);
                                            },
                                            WithPlotSwitch(inputs.plotSwitch)));
        }
    }
}

using EndAtAPoint = RunOutcome<OutputsThatFailAtAPoint>;

// The outputs of an EndAtAPoint.
auto FailingAt(std::size_t point)
{
    return [point](const SecondThreadEvents&) { return OutputsThatFailAtAPoint(point); };
}

// The fast runs hand their points over a block of sub-steps at a time, 256 to a block: a point
// that fails, at the start or the end of a block, inside a sub-step or in a later interval, ends
// them where it ends the straightforward run, with the same points before it and the same model
// state.
TEST(FastAndStraightforwardRunsWithOutputsThatFail, EndAtTheSamePoint)
{
    ExperimentParams rungeKuttaParams = test::Defaults();
    rungeKuttaParams.Emax = 1e-15L;  // some 290 sub-steps to an interval, Euler's some 450
    for (std::size_t failing : {1u, 6u, 1024u, 1025u, 1027u, 2802u, 8004u}) {
        for (std::int32_t threads : {1, 2}) {
            SCOPED_TRACE("point " + std::to_string(failing) + ", " + std::to_string(threads) +
                         " thread(s)");
            RunLimits limits;
            limits.threads = threads;
            const EndAtAPoint straightforwardEuler(
                [&](ModelState& m, RunOutputs& o, RecordOutput& r) {
                    return StraightforwardEulerExperiment(m, test::Defaults(), o, r);
                },
                FailingAt(failing));
            const EndAtAPoint euler(
                [&](ModelState& m, RunOutputs& o, RecordOutput& r) {
                    return EulerExperiment(m, test::Defaults(), o, r, limits);
                },
                FailingAt(failing));
            const EndAtAPoint straightforwardRungeKutta(
                [&](ModelState& m, RunOutputs& o, RecordOutput&) {
                    return StraightforwardRungeKuttaExperiment(m, rungeKuttaParams, o);
                },
                FailingAt(failing));
            const EndAtAPoint rungeKutta(
                [&](ModelState& m, RunOutputs& o, RecordOutput&) {
                    return RungeKuttaExperiment(m, rungeKuttaParams, o, limits);
                },
                FailingAt(failing));
            for (const auto& [expected, actual] :
                 {std::pair{&straightforwardEuler, &euler},
                  std::pair{&straightforwardRungeKutta, &rungeKutta}}) {
                EXPECT_TRUE(expected->error.ends_with(": Out of memory")) << expected->error;
                EXPECT_EQ(actual->error, expected->error);
                ExpectSameEvents(expected->outputs, actual->outputs);
                EXPECT_TRUE(actual->records.records.empty());
                EXPECT_EQ(actual->model.stepIndex, expected->model.stepIndex);
                EXPECT_EQ(actual->model.stepCount, expected->model.stepCount);
                EXPECT_TRUE(test::SameBits(actual->model.Y, expected->model.Y) &&
                            test::SameBits(actual->model.Q, expected->model.Q));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FastAndStraightforwardRuns, ::testing::ValuesIn(table),
                         [](const ::testing::TestParamInfo<Inputs>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
