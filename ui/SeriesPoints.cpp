#include "ui/SeriesPoints.h"

#include <algorithm>

namespace phugoid {

void SeriesPoints::Append(double x, double y)
{
    if (order == ValueOrder::loNone) {
        points.push_back({x, y});
    } else {
        const auto firstGreater = std::find_if(
            points.begin(), points.end(), [x](const ChartPoint& point) { return point.x > x; });
        points.insert(firstGreater, {x, y});
    }

    if (points.size() == 1) {
        bounds = {x, x, y, y};
        return;
    }
    bounds.minX = std::min(bounds.minX, x);
    bounds.maxX = std::max(bounds.maxX, x);
    bounds.minY = std::min(bounds.minY, y);
    bounds.maxY = std::max(bounds.maxY, y);
}

void SeriesPoints::Clear()
{
    points = std::vector<ChartPoint>();  // gives the memory back, unlike clear()
    bounds = {};
}

}  // namespace phugoid
