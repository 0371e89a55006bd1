// A RunOutputs that records every call in order, with the extended values as handed over.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "experiments/RunOutputs.h"
#include "output/RecordOutput.h"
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

// Two recordings of runs agree call for call, bit for bit.
inline void ExpectSameEvents(const RecordingOutputs& expected, const RecordingOutputs& actual)
{
    ASSERT_EQ(expected.events.size(), actual.events.size());
    for (std::size_t i = 0; i < expected.events.size(); ++i) {
        const OutputEvent& e = expected.events[i];
        const OutputEvent& a = actual.events[i];
        ASSERT_TRUE(e.kind == a.kind && e.series == a.series && test::SameBits(e.x, a.x) &&
                    test::SameBits(e.y, a.y) && e.percent == a.percent)
            << "event " << i;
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
    }
    ASSERT_EQ(expectedRecords.records.size(), actualRecords.records.size());
    for (std::size_t i = 0; i < expectedRecords.records.size(); ++i) {
        const Record& e = expectedRecords.records[i];
        const Record& a = actualRecords.records[i];
        EXPECT_TRUE(test::SameBits(e.amplitude, a.amplitude) && test::SameBits(e.ratio, a.ratio))
            << "record " << i;
    }
}

}  // namespace phugoid
