#include "charts/SeriesPolyline.h"

#include <algorithm>
#include <cmath>

namespace phugoid {

namespace {

// How far outside the plotting area lines are still drawn, in pixels: a line's pixels near the
// edge come out as they would from the whole line.
constexpr double clipMargin = 2;

// Collects the vertices of the merged polyline and clips its segments to the plotting area.
class PolylineBuilder {
public:
    explicit PolylineBuilder(const SeriesView& view)
        : view(view),
          left(view.left - clipMargin),
          top(view.top - clipMargin),
          right(view.right + clipMargin),
          bottom(view.bottom + clipMargin)
    {}

    // A vertex of the line; one on the same device pixel as the vertex before is only kept as
    // the last of its run.
    void Add(ChartPoint vertex)
    {
        const double deviceX = vertex.x * view.pixelRatio;
        const double deviceY = vertex.y * view.pixelRatio;
        if (haveVertex && deviceX >= lastCellX && deviceX < lastCellX + 1 && deviceY >= lastCellY &&
            deviceY < lastCellY + 1) {
            runEnd = vertex;
            runHasEnd = true;
            return;
        }
        if (runHasEnd)
            Segment(runEnd);
        runHasEnd = false;
        Segment(vertex);
        lastCellX = std::floor(deviceX);
        lastCellY = std::floor(deviceY);
    }

    // Ends the line: the next vertex starts a new one.
    void Break()
    {
        if (runHasEnd)
            Segment(runEnd);
        runHasEnd = false;
        haveVertex = false;
        open = false;
    }

    Polylines Finish()
    {
        if (runHasEnd)
            Segment(runEnd);
        runHasEnd = false;
        return std::move(lines);
    }

private:
    // The segment from the previous vertex to this one, clipped (Liang–Barsky).
    void Segment(ChartPoint to)
    {
        if (!haveVertex) {
            haveVertex = true;
            previous = to;
            return;
        }
        const ChartPoint from = previous;
        previous = to;
        // The line so far ends inside the area, at `from`: a segment to a point inside lies
        // wholly inside and goes on the line as it is.
        if (open && to.x >= left && to.x <= right && to.y >= top && to.y <= bottom) {
            lines.vertices.push_back(to);
            return;
        }
        double enter = 0;
        double leave = 1;
        const double dx = to.x - from.x;
        const double dy = to.y - from.y;
        const auto clip = [&](double direction, double distance) {
            // distance: how far inside the edge `from` lies; direction: how fast that shrinks.
            if (direction == 0)
                return distance >= 0;
            const double t = distance / direction;
            if (direction > 0)
                leave = std::min(leave, t);
            else
                enter = std::max(enter, t);
            return enter <= leave;
        };
        if (!(clip(dx, right - from.x) && clip(-dx, from.x - left) && clip(dy, bottom - from.y) &&
              clip(-dy, from.y - top))) {
            open = false;
            return;
        }
        const auto at = [&](double t) { return ChartPoint{from.x + t * dx, from.y + t * dy}; };
        const ChartPoint start = enter == 0 ? from : at(enter);
        const ChartPoint end = leave == 1 ? to : at(leave);
        if (!open || enter != 0) {
            lines.starts.push_back(lines.vertices.size());
            lines.vertices.push_back(start);
        }
        lines.vertices.push_back(end);
        open = leave == 1;
    }

    const SeriesView& view;
    const double left;
    const double top;
    const double right;
    const double bottom;
    Polylines lines;
    bool haveVertex = false;
    double lastCellX = 0;
    double lastCellY = 0;
    ChartPoint runEnd{};
    bool runHasEnd = false;
    ChartPoint previous{};
    bool open = false;  // whether the last segment reached its end inside the area
};

class Walker {
public:
    Walker(const SeriesPoints& points, const SeriesView& view)
        : points(points), view(view), builder(view)
    {}

    Polylines Walk()
    {
        std::size_t next = 0;  // the first point not yet walked
        for (std::size_t level = points.Levels(); level-- > 0;) {
            const std::size_t perBox = SeriesPoints::PointsPerBox(level);
            for (std::size_t box = next / perBox; box < points.Boxes(level).size(); ++box)
                Visit(level, box);
            next = points.Boxes(level).size() * perBox;
        }
        // Fewer points than a block, so all in one chunk.
        if (next < points.Size())
            AddPoints(next, points.Size() - next);
        return builder.Finish();
    }

private:
    void Add(std::size_t index)
    {
        if (points.PartStartsWithin(index, index)) [[unlikely]]
            builder.Break();
        const ChartPoint& point = points[index];
        builder.Add({view.x(point.x), view.y(point.y)});
    }

    // The vertices of `count` consecutive points from `first` (one after the other in memory).
    void AddPoints(std::size_t first, std::size_t count)
    {
        const bool breaks = points.PartStartsWithin(first, first + count - 1);
        const ChartPoint* point = &points[first];
        for (std::size_t index = first; index < first + count; ++index, ++point) {
            if (breaks && points.PartStartsWithin(index, index))
                builder.Break();
            builder.Add({view.x(point->x), view.y(point->y)});
        }
    }

    void Visit(std::size_t level, std::size_t box)
    {
        const PointBounds& bounds = points.Boxes(level)[box];
        const std::size_t perBox = SeriesPoints::PointsPerBox(level);
        const std::size_t first = box * perBox;
        const std::size_t last = first + perBox - 1;

        const double x0 = view.x(bounds.minX);
        const double x1 = view.x(bounds.maxX);
        const double y0 = view.y(bounds.minY);
        const double y1 = view.y(bounds.maxY);
        // Within a square of 2 × 2 device pixels, every pixel is a neighbour of every other: the
        // straight line from the block's first point to its last stands for the rest to within
        // one pixel.
        const double ratio = view.pixelRatio;
        const auto pixelsAcross = [ratio](double a, double b) {
            return std::fabs(std::floor(a * ratio) - std::floor(b * ratio));
        };
        const bool fewPixels = pixelsAcross(x0, x1) <= 1 && pixelsAcross(y0, y1) <= 1;
        const bool outside = std::max(x0, x1) < view.left - clipMargin ||
                             std::min(x0, x1) > view.right + clipMargin ||
                             std::max(y0, y1) < view.top - clipMargin ||
                             std::min(y0, y1) > view.bottom + clipMargin;
        // Where the line is broken inside the block, the break is drawn.
        if ((fewPixels || outside) && !points.PartStartsWithin(first + 1, last)) {
            // Every line within the block lies within its box: on a few pixels, or out of sight.
            Add(first);
            Add(last);
            return;
        }
        if (level == 0) {
            // A block lies within one chunk.
            AddPoints(first, perBox);
            return;
        }
        for (std::size_t child = box * SeriesPoints::fanOut;
             child < (box + 1) * SeriesPoints::fanOut; ++child)
            Visit(level - 1, child);
    }

    const SeriesPoints& points;
    const SeriesView& view;
    PolylineBuilder builder;
};

}  // namespace

Polylines PolylinesOf(const SeriesPoints& points, const SeriesView& view)
{
    return Walker(points, view).Walk();
}

}  // namespace phugoid
