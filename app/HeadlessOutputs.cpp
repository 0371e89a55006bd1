#include "app/HeadlessOutputs.h"

#include <algorithm>

#include "output/CoefficientFile.h"
#include "text/NumberText.h"

namespace phugoid {

HeadlessOutputs::HeadlessOutputs(bool plotSwitch, std::ostream* csv, std::ostream* progressLine)
    : plotSwitch(plotSwitch), csv(csv), progressLine(progressLine)
{
    if (csv)
        csv->write("t,Y,Q,X,H\n", 10);
}

void ProgressValues::Add(std::int32_t percent)
{
    if (runs.empty() || runs.back().first != percent)
        runs.emplace_back(percent, 0);
    ++runs.back().second;
    ++count;
}

void HeadlessOutputs::SetProgress(std::int32_t percent)
{
    progress.Add(percent);
    if (!progressLine)
        return;
    // Written only when the shown value changes: at most 101 times, however many intervals.
    const std::int32_t shown = std::clamp(percent, 0, 100);
    if (shown == percentShown)
        return;
    percentShown = shown;
    *progressLine << "\rprogress " << shown << " %" << std::flush;
}

void HeadlessOutputs::ClearProgressLine()
{
    if (progressLine && percentShown >= 0)
        *progressLine << "\r\033[K" << std::flush;
    percentShown = -1;
}

void HeadlessOutputs::AppendPoint(Series series, Real x, Real y)
{
    const Point point{ToDouble(x), ToDouble(y)};  // a braced list converts x first
    SeriesPoints& points = Of(series);
    ++points.count;
    if (!points.first)
        points.first = point;
    points.last = point;

    if (!csv)
        return;
    // The four points of a sub-step arrive in chart order: Y(t), Q(t), phase, flight path.
    switch (EntryOf(series).curve) {
    case Curve::Speed:
        row[0] = point.first;
        row[1] = point.second;
        break;
    case Curve::Angle: row[2] = point.second; break;
    case Curve::Phase: break;
    case Curve::FlightPath: {
        // A row is handed over whole, so that a CSV that ends early ends with a whole row.
        const std::string line = ShortestText(row[0]) + ',' + ShortestText(row[1]) + ',' +
                                 ShortestText(row[2]) + ',' + ShortestText(point.first) + ',' +
                                 ShortestText(point.second) + '\n';
        csv->write(line.data(), static_cast<std::streamsize>(line.size()));
        break;
    }
    }
}

void RecordKeeper::AppendRecord(Real amplitude, Real ratio)
{
    std::string text = CoefficientLine(amplitude, ratio);
    text.resize(text.size() - 2);
    line = std::move(text);
    if (file)
        file->AppendRecord(amplitude, ratio);
}

}  // namespace phugoid
