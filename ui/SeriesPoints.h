// The points of one line series as the chart stores them: x and y as 64-bit doubles, one after the
// other in a single contiguous store, in the order in which the chart joins them by its line. The
// bounds of x and y are kept up to date with every point, so that scaling the axes never has to
// look at the points. Knows nothing of drawing.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace phugoid {

// Where a new point goes: at the end (loNone), or before the first point whose x is greater, so
// that the x values stay sorted and equal x values keep their order of arrival (loAscending).
enum class ValueOrder { loNone, loAscending };

struct ChartPoint {
    double x;
    double y;
};

// The smallest and largest x and y of a non-empty series.
struct PointBounds {
    double minX;
    double maxX;
    double minY;
    double maxY;
};

class SeriesPoints {
public:
    ValueOrder Order() const { return order; }
    // Changes only where later points go; the points already stored stay where they are.
    void SetOrder(ValueOrder newOrder) { order = newOrder; }

    // Amortised constant time under loNone.
    void Append(double x, double y);
    // Removes every point and gives their memory back; the order setting stays.
    void Clear();

    std::size_t Size() const { return points.size(); }
    bool Empty() const { return points.empty(); }
    std::span<const ChartPoint> Points() const { return points; }
    // Only meaningful when the series is not empty.
    const PointBounds& Bounds() const { return bounds; }
    // The number of points the store holds room for.
    std::size_t Capacity() const { return points.capacity(); }

private:
    std::vector<ChartPoint> points;
    PointBounds bounds{};
    ValueOrder order = ValueOrder::loAscending;
};

}  // namespace phugoid
