// A RunOutputs that records every call in order, with the extended values as handed over, and
// everything that a run hands out (RunOutcome), for the tests that compare runs bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "core/ExperimentParams.h"
#include "core/ModelState.h"
#include "experiments/RunOutputs.h"
#include "experiments/SecondThread.h"
#include "output/RecordOutput.h"
#include "runtime/Errors.h"
#include "tests/support/Bits.h"

namespace phugoid {

struct OutputEvent {
    enum Kind {
        PlotSwitchAsked,
        Point,
        Progress
    } kind;
    Series series = Series::Series1;
    Real x, y;
    std::int32_t percent = 0;
};

class RecordingOutputs : public RunOutputs {
public:
    bool plotSwitch = true;
    std::vector<OutputEvent> events;

    bool PlotSwitchOn() override
    {
        events.push_back({OutputEvent::PlotSwitchAsked, Series::Series1, 0, 0, 0});
        return plotSwitch;
    }
    void AppendPoint(Series series, Real x, Real y) override
    {
        events.push_back({OutputEvent::Point, series, x, y});
    }
    void SetProgress(std::int32_t percent) override
    {
        events.push_back({OutputEvent::Progress, Series::Series1, 0, 0, percent});
    }

    std::vector<std::int32_t> Progress() const
    {
        std::vector<std::int32_t> values;
        for (const OutputEvent& event : events)
            if (event.kind == OutputEvent::Progress)
                values.push_back(event.percent);
        return values;
    }
    std::vector<OutputEvent> Points(Series series) const
    {
        std::vector<OutputEvent> points;
        for (const OutputEvent& event : events)
            if (event.kind == OutputEvent::Point && event.series == series)
                points.push_back(event);
        return points;
    }
    // The points of a series, interval by interval (intervals end at each progress value).
    std::vector<std::vector<OutputEvent>> PointsByInterval(Series series) const
    {
        std::vector<std::vector<OutputEvent>> intervals(1);
        for (const OutputEvent& event : events) {
            if (event.kind == OutputEvent::Progress)
                intervals.emplace_back();
            else if (event.kind == OutputEvent::Point && event.series == series)
                intervals.back().push_back(event);
        }
        intervals.pop_back();
        return intervals;
    }
};

// Outputs that fail at their n-th point, as the window's do when the charts' memory runs out.
class OutputsThatFailAtAPoint : public RecordingOutputs {
public:
    explicit OutputsThatFailAtAPoint(std::size_t failing) : failing(failing) {}
    void AppendPoint(Series series, Real x, Real y) override
    {
        if (++points == failing)
            throw Exception("Out of memory");
        RecordingOutputs::AppendPoint(series, x, y);
    }

private:
    std::size_t failing;
    std::size_t points = 0;
};

struct Record {
    Real amplitude;
    Real ratio;
};

class RecordingRecords : public RecordOutput {
public:
    std::vector<Record> records;
    void AppendRecord(Real amplitude, Real ratio) override
    {
        records.push_back({amplitude, ratio});
    }
};

// The points and progress values of a recording, in order, without the questions of the plot
// switch.
inline std::vector<OutputEvent> HandOffs(const RecordingOutputs& outputs)
{
    std::vector<OutputEvent> handOffs;
    for (const OutputEvent& event : outputs.events)
        if (event.kind != OutputEvent::PlotSwitchAsked)
            handOffs.push_back(event);
    return handOffs;
}

// How often the plot switch was asked before each progress value, and after the last.
inline std::vector<std::size_t> AsksByInterval(const RecordingOutputs& outputs)
{
    std::vector<std::size_t> asks(1);
    for (const OutputEvent& event : outputs.events) {
        if (event.kind == OutputEvent::Progress)
            asks.push_back(0);
        else if (event.kind == OutputEvent::PlotSwitchAsked)
            ++asks.back();
    }
    return asks;
}

// Two recordings of runs agree hand-off for hand-off, bit for bit, and asked the plot switch as
// often in each interval that ended. Where the questions fall among an interval's points is left
// open: a run hands its points over a block of sub-steps at a time, so one that fails may have
// asked for sub-steps after the failing point.
inline void ExpectSameEvents(const RecordingOutputs& expected, const RecordingOutputs& actual)
{
    std::vector<std::size_t> expectedAsks = AsksByInterval(expected);
    std::vector<std::size_t> actualAsks = AsksByInterval(actual);
    expectedAsks.pop_back();
    actualAsks.pop_back();
    EXPECT_EQ(expectedAsks, actualAsks);
    const std::vector<OutputEvent> expectedHandOffs = HandOffs(expected);
    const std::vector<OutputEvent> actualHandOffs = HandOffs(actual);
    ASSERT_EQ(expectedHandOffs.size(), actualHandOffs.size());
    for (std::size_t i = 0; i < expectedHandOffs.size(); ++i) {
        const OutputEvent& e = expectedHandOffs[i];
        const OutputEvent& a = actualHandOffs[i];
        ASSERT_TRUE(e.kind == a.kind && e.series == a.series && test::SameBits(e.x, a.x) &&
                    test::SameBits(e.y, a.y) && e.percent == a.percent)
            << "hand-off " << i;
    }
}

// Two runs ended with the same result, or both without one, and made the same records.
inline void ExpectSameEnds(const std::optional<ExperimentResult>& expected,
                           const std::optional<ExperimentResult>& actual,
                           const RecordingRecords& expectedRecords,
                           const RecordingRecords& actualRecords)
{
    ASSERT_EQ(expected.has_value(), actual.has_value());
    if (expected) {
        EXPECT_TRUE(test::SameBits(expected->effectiveStep, actual->effectiveStep));
        EXPECT_EQ(expected->stepTotal, actual->stepTotal);
        EXPECT_EQ(expected->rhsEvaluations, actual->rhsEvaluations);
    }
    ASSERT_EQ(expectedRecords.records.size(), actualRecords.records.size());
    for (std::size_t i = 0; i < expectedRecords.records.size(); ++i) {
        const Record& e = expectedRecords.records[i];
        const Record& a = actualRecords.records[i];
        EXPECT_TRUE(test::SameBits(e.amplitude, a.amplitude) && test::SameBits(e.ratio, a.ratio))
            << "record " << i;
    }
}

// Everything a run hands out: the calls to its outputs, its records, its result or its error (the
// exception's kind and whole message), the model state it leaves, the seconds it took, and what
// its second thread did where the run is given `events`.
template <class Outputs = RecordingOutputs>
struct RunOutcome {
    SecondThreadEvents events;
    Outputs outputs;
    RecordingRecords records;
    ModelState model;
    std::optional<ExperimentResult> result;
    std::string error;
    double seconds = 0;

    // Makes the run: run(model, outputs, records), or run(model, outputs, records, events), into
    // the outputs that make(events) gives.
    template <class Run, class MakeOutputs>
    RunOutcome(Run run, MakeOutputs make) : outputs(make(events))
    {
        const auto start = std::chrono::steady_clock::now();
        try {
            if constexpr (std::is_invocable_v<Run, ModelState&, Outputs&, RecordingRecords&,
                                              SecondThreadEvents&>)
                result = run(model, outputs, records, events);
            else
                result = run(model, outputs, records);
        } catch (const Exception& e) {
            error = std::string(typeid(e).name()) + ": " + e.Message();
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// The recording outputs of a RunOutcome, with the plot switch on or off.
inline auto WithPlotSwitch(bool on)
{
    return [on](const SecondThreadEvents&) {
        RecordingOutputs outputs;
        outputs.plotSwitch = on;
        return outputs;
    };
}

}  // namespace phugoid
