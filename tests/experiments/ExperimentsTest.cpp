// The Euler and the Runge–Kutta runs over the whole time span, watched through every call they
// make to their outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/Integrators.h"
#include "experiments/EulerExperiment.h"
#include "experiments/RunSteps.h"
#include "experiments/RungeKuttaExperiment.h"
#include "runtime/StopRequest.h"
#include "tests/experiments/RecordingOutputs.h"
#include "tests/support/Bits.h"
#include "tests/support/Defaults.h"

using namespace phugoid;
using test::Defaults;
using test::SameBits;

namespace {

// A run of either method on a model state of its own; Runge–Kutta makes no record.
ExperimentResult RunOf(Method method, const ExperimentParams& params, RunOutputs& outputs,
                       RecordOutput& records, ModelState& model)
{
    // Any method other than Euler takes the Runge–Kutta branch, so a caller must pass one of these
    // two. On that branch `records` is left untouched, and both runs go with their default limits.
    return method == Method::Euler ? EulerExperiment(model, params, outputs, records)
                                   : RungeKuttaExperiment(model, params, outputs);
}
ExperimentResult RunOf(Method method, const ExperimentParams& params, RunOutputs& outputs,
                       RecordOutput& records)
{
    // A new model state for each call: two runs started through this overload share nothing, which
    // the tests that compare two runs rely on.
    ModelState model;
    return RunOf(method, params, outputs, records, model);
}

const char* NameOf(Method method) { return method == Method::Euler ? "Euler" : "Runge-Kutta"; }

// The state a model record starts from for the steps that tests make by hand.
ModelState WithDefaults()
{
    // Only a and dt matter to a single step made by hand, as the speed and the angle are passed to
    // the step functions as arguments.
    ModelState model;
    model.a = 0.1L;
    model.dt = 0.25L;
    return model;
}

// A sub-step plots one point to a series, so the size of an interval's list of points is the
// number of its plotted sub-steps.
std::vector<std::size_t> Sizes(const std::vector<std::vector<OutputEvent>>& intervals)
{
    std::vector<std::size_t> sizes;
    for (const auto& interval : intervals)
        sizes.push_back(interval.size());
    return sizes;
}

// Turns the outcome of an action into text, so that a failure and a success can be compared in one
// EXPECT_EQ. What is not an Exception passes through and fails the calling test.
template <class Action>
std::string ErrorOf(Action action)
{
    try {
        action();
    } catch (const Exception& error) {
        return error.what();
    }
    return "no error";
}

// The hand-offs of a run, in order: per interval four points per sub-step in chart order, then the
// progress value; the plot switch asked once per interval, before its points, or once per sub-step.
void ExpectHandOffOrder(const RecordingOutputs& outputs, const MethodSeries& series,
                        bool switchPerSubStep)
{
    // The number of sub-steps is taken from the speed series alone; the walk through the hand-offs
    // below then proves that the other three series have just as many points.
    const std::vector<std::size_t> subSteps = Sizes(outputs.PointsByInterval(series.speed));
    std::vector<std::size_t> asks =
        switchPerSubStep ? subSteps : std::vector<std::size_t>(subSteps.size(), 1);
    // The stretch after the last progress value counts as one more entry, and there the switch
    // must not be asked again: a run of 81 intervals gives 82 entries, the last of them 0.
    asks.push_back(0);
    EXPECT_EQ(AsksByInterval(outputs), asks);

    // `i` walks the hand-offs once from front to end. Each interval takes 4 · sub-steps + 1 of
    // them, so that one point too many, or one in the wrong place, shifts what follows and fails.
    const std::vector<OutputEvent> handOffs = HandOffs(outputs);
    std::size_t i = 0;
    for (std::size_t interval = 0; interval < subSteps.size(); ++interval) {
        for (std::size_t step = 0; step < subSteps[interval]; ++step) {
            for (Series s : series.All()) {
                // A failed ASSERT leaves this helper but not the test that called it, which goes
                // on with its own checks.
                ASSERT_EQ(handOffs[i].kind, OutputEvent::Point);
                // The macro evaluates its arguments once, so `i` moves on by exactly one point
                // here.
                ASSERT_EQ(handOffs[i++].series, s);
            }
        }
        ASSERT_EQ(handOffs[i++].kind, OutputEvent::Progress);
    }
    // Nothing may follow the progress value of the last interval.
    EXPECT_EQ(i, handOffs.size());
    // Counting the questions per interval does not show where in the interval they come. Here the
    // first event must be a question, and each later question must come directly after a progress
    // value, so before the points of its interval.
    if (!switchPerSubStep) {
        EXPECT_EQ(outputs.events.front().kind, OutputEvent::PlotSwitchAsked);
        for (std::size_t k = 1; k < outputs.events.size(); ++k)
            if (outputs.events[k].kind == OutputEvent::PlotSwitchAsked) {
                EXPECT_EQ(outputs.events[k - 1].kind, OutputEvent::Progress) << "event " << k;
            }
    }
}

// The expected numbers follow from Tmax = 20 and dt = 0.25. The interval that starts at t = 20
// still runs, which makes 20 ÷ 0.25 + 1 = 81 intervals and an end at t = 20.25.
TEST(RungeKuttaExperiment, WithTheDefaults)
{
    RecordingOutputs outputs;
    RecordingRecords records;
    const ExperimentResult result = RunOf(Method::RungeKutta, Defaults(), outputs, records);

    // 80 intervals with one sub-step and one with two make 82. The effective step divides Tmax by
    // this total, not the 20.25 that the run really covers.
    EXPECT_EQ(result.stepTotal, 82);
    EXPECT_TRUE(SameBits(result.effectiveStep, Real(20) / 82));
    const std::vector<std::int32_t> progress = outputs.Progress();
    ASSERT_EQ(progress.size(), 81u);
    // Progress is the reached time as a percentage of Tmax, rounded with halves to even: 1.25,
    // 2.5, 3.75, 5, 6.25 and 7.5 become 1, 2, 4, 5, 6 and 8.
    EXPECT_EQ(std::vector<std::int32_t>(progress.begin(), progress.begin() + 6),
              (std::vector<std::int32_t>{1, 2, 4, 5, 6, 8}));
    // The last interval ends beyond Tmax, so progress passes 100: 20.25 ÷ 20 is 101.25 percent,
    // rounded to 101.
    EXPECT_EQ(progress.back(), 101);

    // The plotted count is the coarse one of the accepted pair: 1 where the runs of 1 and 2
    // sub-steps agree, 2 where it took those of 2 and 4.
    std::vector<std::size_t> perInterval(81, 1);
    perInterval[20] = 2;  // the interval that starts at t = 5 needs the second trial
    for (Series series : {Series::Series2, Series::Series6, Series::Series10, Series::Series14})
        EXPECT_EQ(Sizes(outputs.PointsByInterval(series)), perInterval);

    // The first point is the end of the first interval's single sub-step, not the initial state.
    const SpeedAndAngle end = RungeKuttaStep(WithDefaults(), 4, 4.5L, 1);
    const OutputEvent speed = outputs.Points(Series::Series2).front();
    EXPECT_TRUE(SameBits(speed.x, 0.25L));
    EXPECT_TRUE(SameBits(speed.y, end.Y));
    const OutputEvent phase = outputs.Points(Series::Series10).front();
    // The phase curve has the angle as its x and the speed as its y, both from the same sub-step
    // end as the speed curve's point.
    EXPECT_TRUE(SameBits(phase.x, end.Q) && SameBits(phase.y, end.Y));
    const OutputEvent path = outputs.Points(Series::Series14).front();
    // The path starts at distance 0 and height 100. The distance grows by the absolute value of
    // its step, the height by the signed one. The operations must come in this order (times speed,
    // times dt, divided by the count), since another order could round differently and the
    // comparison is of bits.
    EXPECT_TRUE(SameBits(path.x, Abs(((Cos(end.Q) * end.Y) * Real(0.25L)) / 1)));
    EXPECT_TRUE(SameBits(path.y, Real(100) + ((Sin(end.Q) * end.Y) * Real(0.25L)) / 1));
    // 0.25 is a power of two, so the 81 additions are exact and the end time can be compared bit
    // for bit.
    EXPECT_TRUE(SameBits(outputs.Points(Series::Series2).back().x, 20.25L));
}

// The plotted points are those of the coarse run, while the next interval starts from the fine
// run's end. A step made by hand from the plotted end therefore comes close to the next plotted
// point without meeting it.
TEST(RungeKuttaExperiment, HandsOverInItsOrderAndStartsEachIntervalFromTheFineResult)
{
    RecordingOutputs outputs;
    RecordingRecords records;
    RunOf(Method::RungeKutta, Defaults(), outputs, records);
    ExpectHandOffOrder(outputs, rungeKuttaSeries, false);

    // The plotted curve jumps at interval boundaries, by less than 15·Emax.
    const auto angle = outputs.PointsByInterval(Series::Series6);
    const auto speed = outputs.PointsByInterval(Series::Series2);
    const ModelState model = WithDefaults();
    // Written as k + 1 < size, since size − 1 would wrap around to a huge number if there were no
    // intervals.
    for (std::size_t k = 0; k + 1 < angle.size(); ++k) {
        const Real Y = speed[k].back().y, Q = angle[k].back().y;
        // The step uses the sub-step count of the interval it leads into, so that the starting
        // state is the one thing in which it differs from the run's own first sub-step.
        const SpeedAndAngle fromPlotted =
            RungeKuttaStep(model, Y, Q, static_cast<std::int32_t>(angle[k + 1].size()));
        const Real gapY = Abs(fromPlotted.Y - speed[k + 1].front().y);
        const Real gapQ = Abs(fromPlotted.Q - angle[k + 1].front().y);
        // 15 is 2^4 − 1, the Runge divisor of a method of order 4; with the default Emax the bound
        // is 15 · 0.00005 = 0.00075.
        EXPECT_LT(gapY, Real(15 * 0.00005L));
        EXPECT_LT(gapQ, Real(15 * 0.00005L));
        // Were both gaps 0, the interval could have started from the plotted end. One that differs
        // is enough, as the other value may round to the same bits.
        EXPECT_TRUE(gapY > 0 || gapQ > 0) << "interval " << k + 1;
    }
}

// The same 81 intervals as for Runge–Kutta, as these depend on Tmax and dt alone. The sub-step
// counts are not fixed here: the step total is checked against the number of points plotted.
TEST(EulerExperiment, WithTheDefaults)
{
    RecordingOutputs outputs;
    RecordingRecords records;
    const ExperimentResult result = RunOf(Method::Euler, Defaults(), outputs, records);

    const auto intervals = outputs.PointsByInterval(Series::Series1);
    ASSERT_EQ(intervals.size(), 81u);
    std::int32_t total = 0;
    for (const auto& interval : intervals) {
        EXPECT_GT(interval.size(), 1u) << "every interval needs several doublings";
        total += static_cast<std::int32_t>(interval.size());
    }
    EXPECT_EQ(result.stepTotal, total);
    EXPECT_TRUE(SameBits(result.effectiveStep, Real(20) / total));
    const std::vector<std::int32_t> progress = outputs.Progress();
    EXPECT_EQ(std::vector<std::int32_t>(progress.begin(), progress.begin() + 6),
              (std::vector<std::int32_t>{1, 2, 4, 5, 6, 8}));
    EXPECT_EQ(progress.back(), 101);

    // The time of the first point gives the sub-step's length, dt divided by the plotted count of
    // that interval.
    const Real firstN1 = static_cast<std::int32_t>(intervals.front().size());
    EXPECT_TRUE(SameBits(intervals.front().front().x, Real(0.25L) / firstN1));
    // The last point lies exactly on the interval's end, whatever number of sub-steps the interval
    // was divided into.
    EXPECT_TRUE(SameBits(intervals.back().back().x, 20.25L));

    ASSERT_EQ(records.records.size(), 1u);
    EXPECT_GT(records.records[0].amplitude, Real(0));
    EXPECT_GT(records.records[0].ratio, Real(0));
    EXPECT_LT(records.records[0].ratio, Real(1));
}

// Unlike the Runge–Kutta run, Euler's goes on from the end of the coarse run that it plots. The
// curve has no jumps, and the comparison below can ask for equal bits instead of a tolerance.
TEST(EulerExperiment, HandsOverInItsOrderAndContinuesWhereThePlottedCurveEnded)
{
    RecordingOutputs outputs;
    RecordingRecords records;
    RunOf(Method::Euler, Defaults(), outputs, records);
    ExpectHandOffOrder(outputs, eulerSeries, true);

    // Every sub-step, across interval boundaries too, starts where the plotted one before ended.
    const auto speed = outputs.PointsByInterval(Series::Series1);
    const auto angle = outputs.PointsByInterval(Series::Series5);
    const ModelState model = WithDefaults();
    for (std::size_t k = 0; k + 1 < speed.size(); ++k) {
        // The next interval may have settled on another count than this one, so the sub-step
        // length has to be taken from the interval that the step enters.
        const auto N1 = static_cast<std::int32_t>(speed[k + 1].size());
        const SpeedAndAngle next = EulerStep(model, speed[k].back().y, angle[k].back().y, N1);
        EXPECT_TRUE(SameBits(next.Y, speed[k + 1].front().y)) << "interval " << k + 1;
        EXPECT_TRUE(SameBits(next.Q, angle[k + 1].front().y)) << "interval " << k + 1;
    }
}

// The distance adds absolute values, so it can stay equal but not shrink. The height changes by
// the sine of the angle times the speed, so a negative sine at a point means that the step to it
// went down.
TEST(Experiments, TheFlightPathNeverGoesBackAndFallsWhileTheAngleIsNegative)
{
    for (Method method : {Method::Euler, Method::RungeKutta}) {
        RecordingOutputs outputs;
        RecordingRecords records;
        RunOf(method, Defaults(), outputs, records);
        const MethodSeries series = SeriesOf(method);
        const auto path = outputs.Points(series.flightPath);
        const auto angle = outputs.Points(series.angle);
        // Guards against a check that never applies: the height starts at 100, so a point below
        // that proves that the angle's sine was negative on the way and the condition in the loop
        // was met.
        bool fellBelow100 = false;
        for (std::size_t i = 1; i < path.size(); ++i) {
            EXPECT_GE(path[i].x, path[i - 1].x);
            if (Sin(angle[i].y) < Real(0)) {
                EXPECT_LT(path[i].y, path[i - 1].y);
            }
            fellBelow100 = fellBelow100 || path[i].y < Real(100);
        }
        EXPECT_TRUE(fellBelow100);
    }
}

// The switch governs the points alone. Step total, effective step, progress values and records
// must come out the same, bit for bit, though with the switch off no points are handed over.
TEST(Experiments, WithThePlotSwitchOffNothingIsPlottedAndTheResultsStay)
{
    for (Method method : {Method::Euler, Method::RungeKutta}) {
        RecordingOutputs on, off;
        off.plotSwitch = false;
        RecordingRecords recordsOn, recordsOff;
        const ExperimentResult resultOn = RunOf(method, Defaults(), on, recordsOn);
        const ExperimentResult resultOff = RunOf(method, Defaults(), off, recordsOff);
        // A method fills the series of its own and leaves the other's empty, so it is enough that
        // one of the two speed series has points.
        EXPECT_FALSE(on.Points(Series::Series1).empty() && on.Points(Series::Series2).empty());
        for (Series series : {Series::Series1, Series::Series2, Series::Series13, Series::Series14})
            EXPECT_TRUE(off.Points(series).empty()) << NameOf(method);
        EXPECT_EQ(resultOff.stepTotal, resultOn.stepTotal) << NameOf(method);
        EXPECT_TRUE(SameBits(resultOff.effectiveStep, resultOn.effectiveStep)) << NameOf(method);
        EXPECT_EQ(off.Progress(), on.Progress()) << NameOf(method);
        // The sizes must agree before the loop below uses one index for both lists; Runge–Kutta
        // passes with two empty lists.
        ASSERT_EQ(recordsOff.records.size(), recordsOn.records.size()) << NameOf(method);
        for (std::size_t i = 0; i < recordsOn.records.size(); ++i) {
            EXPECT_TRUE(SameBits(recordsOff.records[i].amplitude, recordsOn.records[i].amplitude));
            EXPECT_TRUE(SameBits(recordsOff.records[i].ratio, recordsOn.records[i].ratio));
        }
    }
}

// The runs share one model state on purpose. A value that a run read before setting it itself
// would come from the run before and change the second set of events.
TEST(Experiments, ARunSeesNothingOfTheRunsBefore)
{
    ExperimentParams small = Defaults();
    small.Tmax = 3;
    RecordingOutputs first, again;
    RecordingRecords records;
    ModelState model;
    const ExperimentResult one = RunOf(Method::Euler, small, first, records, model);

    // Between the two, on the same record: a Runge–Kutta run with other inputs and a run that
    // stopped with an error.
    ExperimentParams other = Defaults();
    other.a = 0.7L;
    other.dt = 0.1L;
    RecordingOutputs ignored;
    RunOf(Method::RungeKutta, other, ignored, records, model);
    // A starting speed of 0 faults in the middle of a refinement trial, which leaves the model
    // state as it was at that moment and not as a finished run leaves it.
    other.yn = 0;
    EXPECT_THROW(RunOf(Method::Euler, other, ignored, records, model), EZeroDivide);

    const ExperimentResult two = RunOf(Method::Euler, small, again, records, model);
    EXPECT_EQ(one.stepTotal, two.stepTotal);
    ExpectSameEvents(first, again);
}

// The 80-bit value written as its 20 hexadecimal digits, sign and exponent first.
Real Extended(const std::string& hex)
{
    // Sixteen bytes hold a long double with its padding, which stays zero. The ten bytes of the
    // value lie in memory with the lowest first, while the text starts with the highest: digits 0
    // and 1 go to byte 9, digits 18 and 19 to byte 0.
    unsigned char bytes[16] = {};
    for (int i = 0; i < 10; ++i)
        bytes[9 - i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    long double value;
    // Copying the bytes is the defined way to read them as another type; a cast of the pointer
    // would break the aliasing rules.
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// A run's model record holds, at its end, what its last steps left there: the count of the last
// trial, the last sub-step's index, a and dt, and the end state of the last accepted trial. After
// a fault it holds what was there when the fault came. These are the values of the record that was
// once one for the whole program, with one thread or two.
TEST(Experiments, TheModelRecordAtTheEndOfARun)
{
    struct Case {
        const char* name;
        Method method;
        void (*change)(ExperimentParams&);
        std::int32_t stepCount;
        std::int32_t stepIndex;
        const char* Y;
        const char* Q;
    };
    // With a speed of 0 the first sub-step of the first trial faults: count and index are both 1,
    // and speed and angle are still those of a new model state, not the starting values, as no
    // trial was accepted.
    for (const Case& c : std::initializer_list<Case>{
             {"Euler", Method::Euler, [](ExperimentParams&) {}, 128, 64, "3fff8adf4e980e24e5c4",
              "4003953cf16ab5cba9d7"},
             {"Runge-Kutta", Method::RungeKutta, [](ExperimentParams&) {}, 2, 2,
              "3fff8aadccf3ebe069f1", "4003953e833da89f8795"},
             {"Runge-Kutta, tight", Method::RungeKutta,
              [](ExperimentParams& p) { p.Emax = 1e-10L; }, 16, 17, "3fff8aae057d759c163a",
              "4003953e90a847562b1e"},
             {"Runge-Kutta, overflow", Method::RungeKutta,
              [](ExperimentParams& p) { p.a = -0.1L, p.Emax = 0.001L; }, 16, 15,
              "4004e077a6d5dac3a594", "4003f4dc3d7eef7c55a4"},
             {"Euler, overflow", Method::Euler,
              [](ExperimentParams& p) { p.a = -0.1L, p.Emax = 0.001L; }, 64, 63,
              "4004dfa7b0a4974c013e", "4003f49064eef8e03df0"},
             {"Euler, speed 0", Method::Euler, [](ExperimentParams& p) { p.yn = 0; }, 1, 1,
              "00000000000000000000", "00000000000000000000"}}) {
        for (std::int32_t threads : {1, 2}) {
            SCOPED_TRACE(std::to_string(threads) + " thread(s)");
            ExperimentParams params = Defaults();
            c.change(params);
            RecordingOutputs outputs;
            // The tight case runs without plotting, so its index is the one its last trial left:
            // 16 sub-steps end at 16 + 1 = 17. The default Runge–Kutta case plots one sub-step
            // after its trial of 2, which leaves 1 + 1 = 2.
            outputs.plotSwitch = std::string(c.name) != "Runge-Kutta, tight";
            RecordingRecords records;
            ModelState model;
            RunLimits limits;
            limits.threads = threads;
            // The overflow and zero-speed cases are meant to fail. The error's text is dropped
            // here, since what counts is the model state left behind.
            ErrorOf([&] {
                c.method == Method::Euler ? EulerExperiment(model, params, outputs, records, limits)
                                          : RungeKuttaExperiment(model, params, outputs, limits);
            });
            EXPECT_EQ(model.stepCount, c.stepCount) << c.name;
            EXPECT_EQ(model.stepIndex, c.stepIndex) << c.name;
            EXPECT_TRUE(SameBits(model.a, params.a)) << c.name;
            EXPECT_TRUE(SameBits(model.dt, params.dt)) << c.name;
            EXPECT_TRUE(SameBits(model.Y, Extended(c.Y))) << c.name;
            EXPECT_TRUE(SameBits(model.Q, Extended(c.Q))) << c.name;
        }
    }
}

TEST(Experiments, ATimeSpanShorterThanOneIntervalRunsOneInterval)
{
    ExperimentParams params = Defaults();
    params.Tmax = 0.1L;
    RecordingOutputs outputs;
    RecordingRecords records;
    const ExperimentResult result = RunOf(Method::RungeKutta, params, outputs, records);
    EXPECT_EQ(outputs.Progress(), std::vector<std::int32_t>{250});
    EXPECT_EQ(result.stepTotal, 1);
    // The effective step comes from Tmax, so it is 0.1 here although the single sub-step was 0.25
    // long.
    EXPECT_TRUE(SameBits(result.effectiveStep, Real(0.1L) / 1));

    params.Tmax = -1;
    const ExperimentResult negative = RunOf(Method::Euler, params, outputs, records);
    // The outputs still hold the 250 of the first run, so the check looks at the last value only.
    EXPECT_EQ(outputs.Progress().back(), -25);
    EXPECT_LT(negative.effectiveStep, Real(0));
}

// The division by Tmax for the progress value is what fails. It comes after the interval's points,
// so these have been handed over, while no progress value and no record follow.
TEST(Experiments, AZeroTimeSpanStopsAfterTheFirstInterval)
{
    ExperimentParams params = Defaults();
    params.Tmax = 0;
    for (Method method : {Method::Euler, Method::RungeKutta}) {
        RecordingOutputs outputs;
        RecordingRecords records;
        EXPECT_EQ(ErrorOf([&] { RunOf(method, params, outputs, records); }),
                  "Floating point division by zero");
        const Series speed = method == Method::Euler ? Series::Series1 : Series::Series2;
        // The first interval plots: several sub-steps for Euler, one for Runge–Kutta.
        EXPECT_EQ(outputs.Points(speed).size() > 1, method == Method::Euler) << NameOf(method);
        EXPECT_FALSE(outputs.Points(speed).empty()) << NameOf(method);
        EXPECT_TRUE(outputs.Progress().empty()) << NameOf(method);
        EXPECT_TRUE(records.records.empty()) << NameOf(method);
    }
}

// The angle's derivative divides by the speed, so the first refinement trial faults. Not even the
// plot switch has been asked by then, which is why the whole list of events must be empty.
TEST(Experiments, AZeroStartingSpeedDividesByZeroBeforeAnyPoint)
{
    ExperimentParams params = Defaults();
    params.yn = 0;
    for (Method method : {Method::Euler, Method::RungeKutta}) {
        RecordingOutputs outputs;
        RecordingRecords records;
        EXPECT_EQ(ErrorOf([&] { RunOf(method, params, outputs, records); }),
                  "Floating point division by zero")
            << NameOf(method);
        EXPECT_TRUE(outputs.events.empty()) << NameOf(method);
    }
}

// Each case spoils one input of the defaults. Checking both that no event came and that the model
// state is unchanged shows that the refusal precedes all work.
TEST(Experiments, InputsWithWhichARunWouldNotEndAreRefusedBeforeItStarts)
{
    struct Case {
        void (*change)(ExperimentParams&);
        bool eulerOnly;
        const char* message;
    };
    // The limits count the interval that starts at Tmax as well: Tmax = 2^31 − 1 with dt = 1 has
    // starts at 0 to 2^31 − 1, which are 2^31 intervals, and 134217727.9375 ÷ 0.0625 + 1 is 2^31
    // too.
    for (const Case& c : std::initializer_list<Case>{
             {[](ExperimentParams& p) { p.dt = 0; }, false, "dt must be greater than 0"},
             {[](ExperimentParams& p) { p.dt = -0.25L; }, false, "dt must be greater than 0"},
             {[](ExperimentParams& p) { p.Emax = 0; }, false, "Emax must be greater than 0"},
             {[](ExperimentParams& p) { p.Emax = -1; }, false, "Emax must be greater than 0"},
             {[](ExperimentParams& p) { p.f = 10001; }, true, "f must not exceed 10000"},
             // More intervals than the step total can count; t + dt no longer moves t there.
             {[](ExperimentParams& p) { p.Tmax = 1e30L, p.dt = 1e-30L; }, false,
              "Step total exceeds 2147483647"},
             {[](ExperimentParams& p) { p.Tmax = 0x1p31L + 0x1p13L, p.dt = 1; }, false,
              "Step total exceeds 2147483647"},
             // Exactly 2^31 intervals: one more than the step total counts.
             {[](ExperimentParams& p) { p.Tmax = 0x1p31L - 1, p.dt = 1; }, false,
              "Step total exceeds 2147483647"},
             {[](ExperimentParams& p) { p.Tmax = 134217727.9375L, p.dt = 0.0625L; }, false,
              "Step total exceeds 2147483647"}}) {
        ExperimentParams params = Defaults();
        c.change(params);
        for (Method method : {Method::Euler, Method::RungeKutta}) {
            ModelState model;
            // A value that no case uses as its a. A run writes its own a into the model state, so
            // finding 7 afterwards proves that it never got that far.
            model.a = 7;
            RecordingOutputs outputs;
            RecordingRecords records;
            // The limit on f holds for Euler alone; with f = 10001 the Runge–Kutta run must go
            // through to its end without an error.
            const bool refused = method == Method::Euler || !c.eulerOnly;
            EXPECT_EQ(ErrorOf([&] { RunOf(method, params, outputs, records, model); }),
                      refused ? c.message : "no error")
                << NameOf(method);
            if (refused) {
                EXPECT_TRUE(outputs.events.empty()) << NameOf(method);
                EXPECT_TRUE(SameBits(model.a, 7)) << "nothing of the run happened";
            }
        }
    }
    // The largest f that is allowed, one below the refused case, so the limit itself is included.
    ExperimentParams params = Defaults();
    params.f = 10000;
    RecordingOutputs outputs;
    RecordingRecords records;
    EXPECT_NO_THROW(RunOf(Method::Euler, params, outputs, records));
}

// Refines the first interval from the default start; what it keeps lives in `refinement`, whose
// model state has the default a and dt.
// A refinement on one thread, with a stop of its own.
struct OneThreadRefinement {
    // The stop and the sharing are declared before the refinement because members are built in the
    // order of their declaration: both must exist when they are passed to it, and they are
    // destroyed after it.
    RunStop stop;
    NoSharing alone;
    Refinement refinement;

    OneThreadRefinement(ModelState& model, Method method, const RunLimits& limits = {})
        : refinement(model, method, limits, stop, alone)
    {}
};

RefinedInterval RefineFirst(OneThreadRefinement& refinement, Real Emax)
{
    // The default start, speed 4 and angle 4.5, goes in as a KnownState, which carries the angle's
    // sine and cosine along with the two values.
    return refinement.refinement.Refine(KnownState::Of({4, 4.5L}), Emax);
}

TEST(Experiments, RunsThatFitTheStepTotalStart)
{
    // 2147483647 intervals of one sub-step each just fit.
    struct StopAtFirstProgress : RecordingOutputs {
        // Ends the run after its first interval, as walking two thousand million of them would
        // take far too long. The error's text shows that the inputs were accepted and the run had
        // begun.
        void SetProgress(std::int32_t) override { throw Exception("stopped"); }
    };
    // Both pairs lie one interval below the refused ones: starts at 0 to 2^31 − 2 are 2^31 − 1
    // intervals, and 134217727.875 ÷ 0.0625 + 1 gives the same number.
    for (auto [Tmax, dt] : {std::pair{0x1p31L - 2, 1.0L}, {134217727.875L, 0.0625L}}) {
        ExperimentParams params = Defaults();
        params.Tmax = Tmax;
        params.dt = dt;
        // So large a tolerance accepts the first trial, which keeps the interval at one sub-step.
        params.Emax = 1e10L;
        for (Method method : {Method::Euler, Method::RungeKutta}) {
            StopAtFirstProgress outputs;
            RecordingRecords records;
            EXPECT_EQ(ErrorOf([&] { RunOf(method, params, outputs, records); }), "stopped")
                << NameOf(method) << " " << Tmax;
        }
    }
}

TEST(IntervalClock, TimeAfterManyIntervalsIsThatOfRepeatedAddition)
{
    // Lengths whose additions round down, up and to even (1 + 2^-63 from t = 2 on, 3 + 2^-62
    // from t = 4 on), over many binades, from the smallest denormal up.
    std::vector<long double> lengths = {0.25L,        0.1L,         1.0L / 3,
                                        1 + 0x1p-63L, 3 + 0x1p-62L, 0x1.8p-70L,
                                        1e-30L,       0x1p-16445L,  0x1.fffffffffffffffep1L};
    std::mt19937_64 random(20261215);
    // Setting the top bit gives a full 64-bit significand, whose sums often have to round. The
    // exponent lies between −150 and −61, so the lengths reach from 2^−87 to just below 8.
    for (int i = 0; i < 12; ++i)
        lengths.push_back(std::ldexp(static_cast<long double>(random() | (1ULL << 63)),
                                     static_cast<int>(random() % 90) - 150));
    for (long double dt : lengths) {
        long double t = 0;
        std::int64_t added = 0;
        // The counts must ascend: `t` and `added` are carried from one to the next, so that each
        // length costs some four million additions in all and not a new sum for each count.
        for (std::int64_t intervals : {0, 1, 2, 3, 5, 100, 4097, 1 << 20, (1 << 22) + 3}) {
            for (; added < intervals; ++added)
                t = t + dt;
            EXPECT_TRUE(SameBits(IntervalClock::TimeAfter(dt, intervals), t))
                << std::hexfloat << dt << " after " << intervals;
        }
    }
    // Sums without rounding, over a whole run's worth of intervals.
    EXPECT_EQ(IntervalClock::TimeAfter(0x1p-70L, std::numeric_limits<std::int32_t>::max()),
              (0x1p31L - 1) * 0x1p-70L);
}

// A request to stop ends a run within a few thousand sub-steps, even in the middle of one long
// refinement trial, and never between the points of one plotted sub-step.
TEST(StopRequest, AWalkHeedsItWithinAFewThousandSubSteps)
{
    ModelState model = WithDefaults();
    // The request is pending before the walk starts, yet the index shows that the walk goes on to
    // its first check. The 2^30 sub-steps asked for are far more than that, so the end can only
    // come from the stop.
    RequestStop();
    EXPECT_THROW(EulerWalk<UncheckedReal>(model, KnownState::Of({4, 4.5L}), 1 << 30), RunStopped);
    EXPECT_EQ(model.stepIndex, stopCheckInterval);
    EXPECT_THROW(RungeKuttaWalk<Real>(model, KnownState::Of({4, 4.5L}), 1 << 30), RunStopped);
    EXPECT_EQ(model.stepIndex, stopCheckInterval);
    // The request outlives the walks that it ended. Left standing, it would stop the runs of later
    // tests too.
    WithdrawStopRequest();
}

// A request to stop made during a plotting pass ends the run at its next sub-step, with the points
// of every sub-step made before it handed over whole.
TEST(StopRequest, APlottingPassHeedsItBeforeItsNextSubStep)
{
    // Requests the stop at the tenth question of the plot switch: the Euler run asks it after each
    // sub-step, the Runge–Kutta run before the pass of each interval.
    struct StopAtTheTenthQuestion : RecordingOutputs {
        std::int32_t questions = 0;
        bool PlotSwitchOn() override
        {
            // The question that triggers the stop is still answered as usual. Euler's tenth
            // sub-step thus hands over its points before the run ends, while for Runge–Kutta the
            // tenth interval's pass ends before its first sub-step.
            if (++questions == 10)
                RequestStop();
            return RecordingOutputs::PlotSwitchOn();
        }
    };
    for (Method method : {Method::Euler, Method::RungeKutta}) {
        // Euler's first interval has hundreds of sub-steps, Runge–Kutta's at 1e-12 dozens.
        ExperimentParams params = Defaults();
        if (method == Method::RungeKutta)
            params.Emax = 1e-12L;
        StopAtTheTenthQuestion outputs;
        RecordingRecords records;
        EXPECT_THROW(RunOf(method, params, outputs, records), RunStopped);
        // Withdrawn before the checks, since a failed ASSERT below leaves the test at once, and
        // inside the loop, since the second method must start without a request.
        WithdrawStopRequest();
        for (Series s : SeriesOf(method).All()) {
            if (method == Method::Euler) {
                EXPECT_EQ(outputs.Points(s).size(), 10u);
            } else {
                // Nothing of the tenth interval.
                const auto intervals = outputs.PointsByInterval(s);
                ASSERT_EQ(intervals.size(), 9u);
                std::size_t points = 0;
                for (const auto& interval : intervals)
                    points += interval.size();
                // The lists by interval end with a progress value, so equal sums mean that no
                // point came after the ninth one.
                EXPECT_EQ(outputs.Points(s).size(), points);
            }
        }
        EXPECT_TRUE(records.records.empty());
    }
}

// A trial compares a run of N1 sub-steps with one of 2 · N1. The model state is left with the
// count and the end of the finer run, while N1 and `coarse` describe the one to be plotted.
TEST(Refinement, DoublesUntilTwoCountsAgree)
{
    ModelState model = WithDefaults();
    OneThreadRefinement rungeKuttaRefinement(model, Method::RungeKutta);
    const RefinedInterval rungeKutta = RefineFirst(rungeKuttaRefinement, 0.00005L);
    EXPECT_EQ(rungeKutta.N1, 1);
    EXPECT_EQ(model.stepCount, 2);
    EXPECT_TRUE(SameBits(model.Y, rungeKutta.fine.Y) && SameBits(model.Q, rungeKutta.fine.Q));

    OneThreadRefinement eulerRefinement(model, Method::Euler);
    const RefinedInterval euler = RefineFirst(eulerRefinement, 0.00005L);
    EXPECT_EQ(model.stepCount, 2 * euler.N1);
    // The refinement left the fine end in the model state, so the start has to be put back before
    // the coarse run is repeated.
    model.Y = 4;
    model.Q = 4.5L;
    EulerRun(model, euler.N1);
    EXPECT_TRUE(SameBits(model.Y, euler.coarse.Y) && SameBits(model.Q, euler.coarse.Q));
    // Euler's order is 1 and its Runge divisor 2^1 − 1 = 1, so the larger of the two differences
    // is itself the error estimate.
    const Real err =
        std::max(Abs(euler.fine.Y - euler.coarse.Y), Abs(euler.fine.Q - euler.coarse.Q));
    EXPECT_LT(err, Real(0.00005L));

    // With the difference exactly as Emax the trial is not accepted.
    const RefinedInterval once = RefineFirst(eulerRefinement, err);
    // The comparison is strictly less than Emax. With Emax set to this very estimate the same pair
    // is refused, and the doubling has to go on to a higher count.
    EXPECT_GT(once.N1, euler.N1);
}

TEST(Refinement, KeepsTheCoarseRunForTheReplayWhileItFits)
{
    ModelState model = WithDefaults();
    OneThreadRefinement refinement(model, Method::Euler);
    const RefinedInterval kept = RefineFirst(refinement, 0.00005L);
    ASSERT_EQ(kept.coarseSubSteps.size(), static_cast<std::size_t>(kept.N1));
    // The replay gives what a straightforward pass would compute.
    SpeedAndAngle state{4, 4.5L};
    // The kept ends are compared with steps chained by hand, their sine and cosine included: a
    // replay takes these as they are, so a wrong one would go straight into the flight path.
    for (const KnownState& end : kept.coarseSubSteps) {
        state = EulerStep(model, state.Y, state.Q, kept.N1);
        ASSERT_TRUE(SameBits(end.Y, state.Y) && SameBits(end.Q, state.Q));
        ASSERT_TRUE(SameBits(end.trig.sin, Sin(state.Q)) && SameBits(end.trig.cos, Cos(state.Q)));
    }
    EXPECT_TRUE(SameBits(state.Y, kept.coarse.Y) && SameBits(state.Q, kept.coarse.Q));

    RunLimits small;
    // One less than the coarse run needs. It is then not kept at all, not even in part, and an
    // empty list is how the caller learns that there is nothing to replay.
    small.replayCount = kept.N1 - 1;
    OneThreadRefinement withoutReplay(model, Method::Euler, small);
    EXPECT_TRUE(RefineFirst(withoutReplay, 0.00005L).coarseSubSteps.empty());
}

// A tolerance of 1e-30 is out of reach here, so the counts double up to the limit of 16 and the
// refinement ends with an error that names that count, the last one tried.
TEST(Refinement, GivesUpAtTheFinestCount)
{
    RunLimits limits;
    limits.finestCount = 16;
    ModelState model = WithDefaults();
    OneThreadRefinement refinement(model, Method::Euler, limits);
    EXPECT_EQ(ErrorOf([&] { RefineFirst(refinement, 1e-30L); }),
              "Emax not reached with 16 sub-steps");
    EXPECT_EQ(model.stepCount, 16);
    // The usual limit is 2^30, the largest power of two that a signed 32-bit count can hold.
    EXPECT_EQ(RunLimits{}.finestCount, 1073741824);
}

TEST(IntervalClock, TheStepTotalStaysInThe32BitRange)
{
    ExperimentParams params = Defaults();
    RecordingOutputs outputs;
    IntervalClock clock;
    // Starting two below the maximum spares the test a run of that length: adding 2 just reaches
    // 2147483647, and adding 1 more is the first sum that does not fit.
    clock.stepTotal = std::numeric_limits<std::int32_t>::max() - 2;
    // The result is true as long as another interval follows; t = 0.25 is still far from Tmax =
    // 20.
    EXPECT_TRUE(clock.EndInterval(params, 2, outputs));
    EXPECT_EQ(clock.stepTotal, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(ErrorOf([&] { clock.EndInterval(params, 1, outputs); }),
              "Step total exceeds 2147483647");
    // The second value was handed over although its interval ended with the error: 0.25 ÷ 20 and
    // 0.5 ÷ 20 are 1.25 and 2.5 percent, rounded to 1 and 2.
    EXPECT_EQ(outputs.Progress(), (std::vector<std::int32_t>{1, 2})) << "progress comes first";
}

}  // namespace
