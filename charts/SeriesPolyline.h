// What a series looks like at a given scale: the polylines, in device-independent pixels, that
// draw it on the plotting area. The drawing walks the series' level of detail from the top: a
// block that falls within 2 × 2 device pixels, or lies wholly outside the plotting area, becomes
// its first and last point (its connections to the points before and after stay as they are),
// and consecutive points on one device pixel become the first and last of them; a block in which
// the line is broken is walked down to its points, and the polyline ends at the break. The cost
// therefore follows the curve's length in pixels, not its number of points, and the result looks
// like the line through every point to within a pixel. The lines are clipped to the plotting area
// (with a margin), so no coordinate far outside it reaches the painter.
#pragma once

#include <vector>

#include "charts/SeriesPoints.h"

namespace phugoid {

// A linear axis' map from coordinates to pixels.
struct AxisMap {
    double lower;   // a coordinate
    double origin;  // its pixel
    double scale;   // pixels per unit

    double operator()(double coordinate) const { return origin + (coordinate - lower) * scale; }
};

struct SeriesView {
    AxisMap x;  // horizontal
    AxisMap y;  // vertical
    // The plotting area in pixels.
    double left;
    double top;
    double right;
    double bottom;
    // Device pixels per pixel.
    double pixelRatio = 1;
};

struct Polylines {
    std::vector<ChartPoint> vertices;
    // Where each polyline starts in `vertices`; each runs to the next one's start.
    std::vector<std::size_t> starts;
};

Polylines PolylinesOf(const SeriesPoints& points, const SeriesView& view);

}  // namespace phugoid
