/*
 * Records what a run would plot, without a window. Points arrive one at a time through AppendPoint
 * or as blocks of sub-steps through AppendSubSteps, and both ways lead through Take, which keeps
 * the count and the end points of a series, and to WriteRow when there is a CSV. Progress values
 * and interval ends come in by calls of their own and share no state with the points. RecordKeeper
 * works separately: it holds the text of a record and forwards the record to a file.
 */
#include "app/HeadlessOutputs.h"

#include <algorithm>
#include <cmath>

#include "output/CoefficientFile.h"
#include "text/NumberText.h"

namespace phugoid {

HeadlessOutputs::HeadlessOutputs(bool plotSwitch, std::ostream* csv, std::ostream* progressLine,
                                 bool keepIntervalEnds)
    : plotSwitch(plotSwitch),
      csv(csv),
      progressLine(progressLine),
      keepIntervalEnds(keepIntervalEnds)
{
    // The length 10 is the nine visible characters and the newline, without the terminating zero.
    if (csv)
        csv->write("t,Y,Q,X,H\n", 10);
}

void HeadlessOutputs::SetProgress(std::int32_t percent)
{
    // Recorded before the test for a progress line and before clamping, so the raw value is kept
    // whether or not a line is shown.
    progress.Add(percent);
    if (!progressLine)
        return;
    // Written only when the shown value changes: at most 101 times, however many intervals.
    const std::int32_t shown = std::clamp(percent, 0, 100);
    // percentShown starts at -1, which no clamped value equals, so even a first value of 0 is
    // written.
    if (shown == percentShown)
        return;
    percentShown = shown;
    *progressLine << "\rprogress " << shown << " %" << std::flush;
}

std::optional<double> AsDouble(Real value)
{
    const double converted = static_cast<double>(value.LongDouble());
    return std::isfinite(converted) ? std::optional<double>(converted) : std::nullopt;
}

void HeadlessOutputs::IntervalEnded(const IntervalEnd& end)
{
    final = end;
    // One interval without a minimum makes the flag false for good: minima of 3, nothing and 2 end
    // as nothing, not as 2, since the true minimum is then unknown.
    everySpeedSeen = everySpeedSeen && end.minSpeed.has_value();
    if (!everySpeedSeen)
        minSpeed.reset();
    else if (!minSpeed || *end.minSpeed < *minSpeed)
        minSpeed = end.minSpeed;
    if (keepIntervalEnds)
        intervalEnds.push_back({AsDouble(end.t), AsDouble(end.Y), AsDouble(end.Q)});
}

void HeadlessOutputs::ClearProgressLine()
{
    if (progressLine && percentShown >= 0)
        *progressLine << "\r\033[K" << std::flush;
    // Back to "none yet", so that the next SetProgress draws the line again even at the same
    // percent.
    percentShown = -1;
}

void HeadlessOutputs::Take(Series series, const Point& point)
{
    SeriesPoints& points = Of(series);
    ++points.count;
    // The first point is set once and the last is overwritten, so after a single point both are
    // equal.
    if (!points.first)
        points.first = point;
    points.last = point;
}

void HeadlessOutputs::WriteRow(const SubStepDoubles& points)
{
    if (!csv)
        return;
    const std::string line = ShortestText(points.t) + ',' + ShortestText(points.Y) + ',' +
                             ShortestText(points.Q) + ',' + ShortestText(points.X) + ',' +
                             ShortestText(points.H) + '\n';
    csv->write(line.data(), static_cast<std::streamsize>(line.size()));
}

void HeadlessOutputs::AppendPoint(Series series, Real x, Real y)
{
    const Point point{ToDouble(x), ToDouble(y)};  // a braced list converts x first
    // Counted before the switch, because phase points add nothing to the row but still belong to
    // their series. The row lives in a member since it fills up over four calls; the flight path
    // completes it.
    Take(series, point);
    // The four points of a sub-step arrive in chart order: Y(t), Q(t), phase, flight path.
    switch (EntryOf(series).curve) {
    case Curve::Speed:
        row.t = point.first;
        row.Y = point.second;
        break;
    case Curve::Angle: row.Q = point.second; break;
    case Curve::Phase: break;
    case Curve::FlightPath:
        row.X = point.first;
        row.H = point.second;
        WriteRow(row);
        break;
    }
}

void HeadlessOutputs::AppendSubSteps(const MethodSeries& series,
                                     std::span<const SubStepPoints> block, std::size_t& taken)
{
    // Without rows to write, only the first and the last point of the block are kept, once every
    // value is known to convert.
    if (!csv && std::all_of(block.begin(), block.end(),
                            [](const SubStepPoints& points) { return FitsDoubles(points); })) {
        for (const SubStepPoints* points : {&block.front(), &block.back()}) {
            SubStepDoubles doubles{};
            ToDoubles(*points, doubles);
            Take(series.speed, {doubles.t, doubles.Y});
            Take(series.angle, {doubles.t, doubles.Q});
            Take(series.phase, {doubles.Q, doubles.Y});
            Take(series.flightPath, {doubles.X, doubles.H});
        }
        // Take has already counted two points per series. A block of 5 adds the other 3; a block
        // of 1, taken twice as front and back, adds -1 and so counts once.
        for (const Series each : series.All())
            Of(each).count += static_cast<std::int64_t>(block.size()) - 2;
        taken = block.size();
        return;
    }
    // `taken` goes up only after a sub-step is recorded in full, so on a failed conversion
    // subspan(taken) begins at that very sub-step. This relies on `taken` being zero on entry.
    for (const SubStepPoints& points : block) {
        SubStepDoubles doubles;
        if (!ToDoubles(points, doubles)) {
            // Point by point from here, to fail at the point beyond the doubles.
            RunOutputs::AppendSubSteps(series, block.subspan(taken), taken);
            return;
        }
        Take(series.speed, {doubles.t, doubles.Y});
        Take(series.angle, {doubles.t, doubles.Q});
        Take(series.phase, {doubles.Q, doubles.Y});
        Take(series.flightPath, {doubles.X, doubles.H});
        WriteRow(doubles);
        ++taken;
    }
}

void RecordKeeper::AppendRecord(Real amplitude, Real ratio)
{
    std::string text = CoefficientLine(amplitude, ratio);
    text.resize(text.size() - 2);
    // Stored before the file is written, so the line is still there if the file's AppendRecord
    // throws.
    line = std::move(text);
    if (file)
        file->AppendRecord(amplitude, ratio);
}

}  // namespace phugoid
