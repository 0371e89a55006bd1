// The room experiments/: the run of every method (Experiment.h; the window's Euler and Runge–Kutta
// runs, EulerExperiment.h and RungeKuttaExperiment.h), what every run does around the walks of its
// intervals (RunSteps.h), its refined intervals one after another (RefinedIntervals.h), the
// refinement of an interval (Refinement.h) and the second thread that walks ahead of it
// (SecondThread.h), the oscillation analysis (OscillationAnalysis.h), and what a run reports
// through (this header). It uses core/, runtime/ and output/'s record output.
// May use: runtime/ core/ output/RecordOutput.h
//
// What a run reports while it goes on: the plot switch, the points of its four curves and its
// progress. The window provides these; the headless runner and the tests provide plain sinks.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/ExperimentParams.h"
#include "runtime/Errors.h"
#include "runtime/Real.h"

namespace phugoid {

// The line series, four for each method, by the window's names: red for Euler, yellow for
// Runge–Kutta, which the window shows; Heun's and Dormand–Prince's, which only the runner fills.
enum class Series {
    Series1,
    Series2,
    Series5,
    Series6,
    Series9,
    Series10,
    Series13,
    Series14,
    Series3,
    Series4,
    Series7,
    Series8,
    Series11,
    Series12,
    Series15,
    Series16,
};

// What a series shows, and so which chart holds it.
enum class Curve {
    Speed,       // "Y(t)": time, speed
    Angle,       // "Q(t)": time, angle
    Phase,       // "fazovii portret": angle, speed
    FlightPath,  // "traektoria": horizontal distance, height
};

// The one table of the series, in the order of Series (the order in which the clear action
// empties them): the window's name, the method whose points it holds, its curve and its chart's
// title.
struct SeriesEntry {
    Series series;
    const char* name;
    Method method;
    Curve curve;
    const char* chartTitle;
};
inline constexpr std::array<SeriesEntry, 16> seriesTable = {{
    {Series::Series1, "Series1", Method::Euler, Curve::Speed, "Y(t)"},
    {Series::Series2, "Series2", Method::RungeKutta, Curve::Speed, "Y(t)"},
    {Series::Series5, "Series5", Method::Euler, Curve::Angle, "Q(t)"},
    {Series::Series6, "Series6", Method::RungeKutta, Curve::Angle, "Q(t)"},
    {Series::Series9, "Series9", Method::Euler, Curve::Phase, "fazovii portret"},
    {Series::Series10, "Series10", Method::RungeKutta, Curve::Phase, "fazovii portret"},
    {Series::Series13, "Series13", Method::Euler, Curve::FlightPath, "traektoria"},
    {Series::Series14, "Series14", Method::RungeKutta, Curve::FlightPath, "traektoria"},
    {Series::Series3, "Series3", Method::Heun, Curve::Speed, "Y(t)"},
    {Series::Series4, "Series4", Method::DormandPrince, Curve::Speed, "Y(t)"},
    {Series::Series7, "Series7", Method::Heun, Curve::Angle, "Q(t)"},
    {Series::Series8, "Series8", Method::DormandPrince, Curve::Angle, "Q(t)"},
    {Series::Series11, "Series11", Method::Heun, Curve::Phase, "fazovii portret"},
    {Series::Series12, "Series12", Method::DormandPrince, Curve::Phase, "fazovii portret"},
    {Series::Series15, "Series15", Method::Heun, Curve::FlightPath, "traektoria"},
    {Series::Series16, "Series16", Method::DormandPrince, Curve::FlightPath, "traektoria"},
}};
inline constexpr std::size_t seriesCount = seriesTable.size();

constexpr const SeriesEntry& EntryOf(Series series)
{
    return seriesTable[static_cast<std::size_t>(series)];
}

// The title of the chart that shows a series.
constexpr const char* ChartTitle(Series series) { return EntryOf(series).chartTitle; }

// The four series of one method, one per chart.
struct MethodSeries {
    Series speed;
    Series angle;
    Series phase;
    Series flightPath;

    // In the order of the charts, which is the order of a sub-step's points.
    constexpr std::array<Series, 4> All() const { return {speed, angle, phase, flightPath}; }
};

constexpr MethodSeries SeriesOf(Method method)
{
    MethodSeries series{};
    for (const SeriesEntry& entry : seriesTable) {
        if (entry.method != method)
            continue;
        switch (entry.curve) {
        case Curve::Speed: series.speed = entry.series; break;
        case Curve::Angle: series.angle = entry.series; break;
        case Curve::Phase: series.phase = entry.series; break;
        case Curve::FlightPath: series.flightPath = entry.series; break;
        }
    }
    return series;
}

inline constexpr MethodSeries eulerSeries = SeriesOf(Method::Euler);
inline constexpr MethodSeries rungeKuttaSeries = SeriesOf(Method::RungeKutta);
constexpr bool TableFollowsSeries()
{
    for (std::size_t i = 0; i < seriesCount; ++i)
        if (static_cast<std::size_t>(seriesTable[i].series) != i)
            return false;
    // Each method has one series in each chart.
    for (const MethodTraits& traits : methodTable) {
        std::size_t count = 0;
        for (const SeriesEntry& entry : seriesTable)
            count += entry.method == traits.method;
        if (count != 4)
            return false;
    }
    return true;
}
static_assert(TableFollowsSeries(),
              "EntryOf finds a series at its place in Series, and each method has four");

// The values of one plotted sub-step's points: the time, the speed, the angle, and the flight
// path's horizontal distance and height. Its four points, in the order of the charts, are (t, Y),
// (t, Q), (Q, Y) and (X, H).
struct SubStepPoints {
    Real t;
    Real Y;
    Real Q;
    Real X;
    Real H;
};

// The same as the charts store them: 64-bit doubles.
struct SubStepDoubles {
    double t;
    double Y;
    double Q;
    double X;
    double H;
};

// Converts as AppendPoint does (ToDouble); false where a value lies beyond the doubles, so that
// appending the sub-step's points one by one would fail at one of them.
inline bool ToDoubles(const SubStepPoints& points, SubStepDoubles& doubles)
{
    try {
        doubles = {ToDouble(points.t), ToDouble(points.Y), ToDouble(points.Q), ToDouble(points.X),
                   ToDouble(points.H)};
    } catch (const EOverflow&) {
        return false;
    }
    return true;
}

// Whether every value converts to a double without overflow, as ToDoubles would find, without
// converting them: below 2^1024 − 2^970 in magnitude, which rounds to the largest double.
inline bool FitsDoubles(const SubStepPoints& points)
{
    constexpr long double limit = 0x1p1024L - 0x1p970L;
    return std::fabs(points.t.LongDouble()) < limit && std::fabs(points.Y.LongDouble()) < limit &&
           std::fabs(points.Q.LongDouble()) < limit && std::fabs(points.X.LongDouble()) < limit &&
           std::fabs(points.H.LongDouble()) < limit;
}

// The end of an interval, as a run reports it after the interval's progress: the run's clock
// after the interval, the state where its accepted coarse run ended (the last sub-step's), the
// flight path there where the run made its plotting pass, and the smallest speed |Y| over the
// coarse run's sub-steps where the run saw them all.
struct IntervalEnd {
    Real t;
    Real Y;
    Real Q;
    std::optional<Real> X;
    std::optional<Real> H;
    std::optional<Real> minSpeed;
};

class RunOutputs {
public:
    virtual ~RunOutputs() = default;
    virtual bool PlotSwitchOn() = 0;
    // The chart side stores x and y as 64-bit doubles (ToDouble, x first).
    virtual void AppendPoint(Series series, Real x, Real y) = 0;
    // The points of consecutive plotted sub-steps of one method, each sub-step's four in the order
    // of the charts: the same as AppendPoint for every point in turn, which is what this does
    // unless the outputs take a block faster. `taken` counts the sub-steps whose points were all
    // taken, so that a point that fails belongs to block[taken].
    virtual void AppendSubSteps(const MethodSeries& series, std::span<const SubStepPoints> block,
                                std::size_t& taken)
    {
        for (const SubStepPoints& points : block) {
            AppendPoint(series.speed, points.t, points.Y);
            AppendPoint(series.angle, points.t, points.Q);
            AppendPoint(series.phase, points.Q, points.Y);
            AppendPoint(series.flightPath, points.X, points.H);
            ++taken;
        }
    }
    virtual void SetProgress(std::int32_t percent) = 0;
    // After SetProgress, for every interval that ended without error; nothing by default.
    virtual void IntervalEnded(const IntervalEnd&) {}
};

}  // namespace phugoid
