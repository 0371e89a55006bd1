// The room app/: the programs' starts, the window program (phugoid.cpp), the headless runner
// (phugoid-run.cpp) with its outputs (this header), the study (phugoid-study.cpp), and the model's
// options that the runner and the study share (ModelOptions.h). The runner uses nothing of
// window/, charts/ or study/, nor Qt.
// May use: Qt every room
// May use in phugoid-run.cpp HeadlessOutputs.h: runtime/ core/ output/ experiments/ text/
// May use in HeadlessOutputs.cpp ModelOptions.h: runtime/ core/ output/ experiments/ text/
//
// What a run would show in the window, recorded without one: the progress values, the number of
// points of each series with the first and the last as the charts would store them (64-bit
// doubles) and, optionally, one CSV row t,Y,Q,X,H for every plotted sub-step and a progress line
// on a terminal, the end of every interval, and the smallest speed. What it keeps does not grow
// with the run, but for the ends of the intervals where they are asked for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "experiments/RunOutputs.h"
#include "output/RecordOutput.h"
#include "text/RunReport.h"

namespace phugoid {

class HeadlessOutputs : public RunOutputs {
public:
    using Point = std::pair<double, double>;

    // `progressLine`, when given, shows the percent that the window's bar shows, in place, on
    // one line that ClearProgressLine removes again.
    HeadlessOutputs(bool plotSwitch, std::ostream* csv, std::ostream* progressLine = nullptr,
                    bool keepIntervalEnds = false);

    bool PlotSwitchOn() override { return plotSwitch; }
    void AppendPoint(Series series, Real x, Real y) override;
    void AppendSubSteps(const MethodSeries& series, std::span<const SubStepPoints> block,
                        std::size_t& taken) override;
    void SetProgress(std::int32_t percent) override;
    void IntervalEnded(const IntervalEnd& end) override;
    void ClearProgressLine();

    const ProgressValues& Progress() const { return progress; }
    std::int64_t PointCount(Series series) const { return Of(series).count; }
    std::optional<Point> First(Series series) const { return Of(series).first; }
    std::optional<Point> Last(Series series) const { return Of(series).last; }

    // The end of the last interval that ended, and the smallest speed over all of them (nothing
    // where an interval's was not seen).
    const std::optional<IntervalEnd>& Final() const { return final; }
    std::optional<Real> MinSpeed() const { return minSpeed; }
    // Where asked for: the time, the speed and the angle at each interval's end, as doubles,
    // nothing where one lies beyond them; handed over once, when the run's report is made.
    std::vector<IntervalEndPoint> TakeIntervalEnds() { return std::move(intervalEnds); }

private:
    struct SeriesPoints {
        std::int64_t count = 0;
        std::optional<Point> first;
        std::optional<Point> last;
    };
    SeriesPoints& Of(Series series) { return seriesPoints[static_cast<std::size_t>(series)]; }
    void Take(Series series, const Point& point);
    // The CSV row of a sub-step, handed over whole, so that a CSV that ends early ends with a
    // whole row.
    void WriteRow(const SubStepDoubles& points);
    const SeriesPoints& Of(Series series) const
    {
        return seriesPoints[static_cast<std::size_t>(series)];
    }

    bool plotSwitch;
    std::ostream* csv;
    std::ostream* progressLine;
    std::int32_t percentShown = -1;  // none yet
    ProgressValues progress;
    std::array<SeriesPoints, seriesCount> seriesPoints;
    SubStepDoubles row{};  // the sub-step whose points are arriving one by one
    std::optional<IntervalEnd> final;
    std::optional<Real> minSpeed;
    bool everySpeedSeen = true;
    bool keepIntervalEnds;
    std::vector<IntervalEndPoint> intervalEnds;
};

// A real as a 64-bit double, nothing where it lies beyond them.
std::optional<double> AsDouble(Real value);

// Keeps the line of the record that a run produces and passes the record on, if there is a file.
class RecordKeeper : public RecordOutput {
public:
    explicit RecordKeeper(RecordOutput* file) : file(file) {}
    void AppendRecord(Real amplitude, Real ratio) override;
    // The 47 characters of the line, without CR LF.
    const std::optional<std::string>& Line() const { return line; }

private:
    RecordOutput* file;
    std::optional<std::string> line;
};

}  // namespace phugoid
