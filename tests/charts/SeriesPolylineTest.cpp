// A series at a given scale: as many vertices as its length in pixels asks for, whatever its
// number of points, nothing far outside the plotting area, and no line across a break between two
// runs' points.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "charts/SeriesPolyline.h"

using namespace phugoid;

namespace {

// A slowly widening spiral of a million points, about 12 turns.
SeriesPoints Spiral()
{
    SeriesPoints series;
    series.SetOrder(ValueOrder::loNone);
    for (int i = 0; i < 1'000'000; ++i) {
        const double t = i * 7.5e-5;
        series.Append((1 + t) * std::cos(t), (1 + t) * std::sin(t));
    }
    return series;
}

// A 300 × 200 plotting area at (50, 20) that shows x and y from `lower` to `upper`.
SeriesView ViewOf(double lower, double upper)
{
    const double xScale = 300 / (upper - lower);
    const double yScale = -200 / (upper - lower);
    return {{lower, 50, xScale}, {lower, 220, yScale}, 50, 20, 350, 220, 1};
}

TEST(SeriesPolyline, VerticesFollowTheLengthInPixelsNotThePoints)
{
    const SeriesPoints spiral = Spiral();
    const SeriesView view = ViewOf(-90, 90);
    const Polylines lines = PolylinesOf(spiral, view);
    ASSERT_EQ(lines.starts.size(), 1u);
    double pixels = 0;
    for (std::size_t i = 1; i < spiral.Size(); ++i)
        pixels += std::hypot(view.x(spiral[i].x) - view.x(spiral[i - 1].x),
                             view.y(spiral[i].y) - view.y(spiral[i - 1].y));
    // Each pixel of line keeps at most the first and the last vertex on it.
    EXPECT_GT(pixels, 3000);
    EXPECT_LT(static_cast<double>(lines.vertices.size()), 3 * pixels);
    EXPECT_LT(lines.vertices.size(), spiral.Size() / 50);
}

// Two runs in one series: a million points from (0, 0) to (1, 0), then a million from (1, 1) back
// to (0, 1), the second a part of its own. Drawn whole (each run's blocks on a few pixels) or of
// a few points, the line never joins (1, 0) to (1, 1), and the points stay in order, all of them.
TEST(SeriesPolyline, NoLineJoinsTwoRuns)
{
    const SeriesView view = ViewOf(-0.5, 1.5);
    for (int count : {1'000'000, 5, 64, 65}) {
        SCOPED_TRACE(count);
        SeriesPoints series;
        series.SetOrder(ValueOrder::loNone);
        for (int i = 0; i < count; ++i)
            series.Append(static_cast<double>(i) / (count - 1), 0);
        series.StartPart();
        for (int i = 0; i < count; ++i)
            series.Append(1 - static_cast<double>(i) / (count - 1), 1);
        ASSERT_EQ(series.Size(), 2u * static_cast<std::size_t>(count));
        EXPECT_EQ(series[static_cast<std::size_t>(count)].y, 1);
        const Polylines lines = PolylinesOf(series, view);
        ASSERT_EQ(lines.starts.size(), 2u);
        for (std::size_t line = 0; line < 2; ++line) {
            const std::size_t end = line + 1 < 2 ? lines.starts[1] : lines.vertices.size();
            for (std::size_t i = lines.starts[line]; i < end; ++i)
                EXPECT_EQ(lines.vertices[i].y, view.y(static_cast<double>(line))) << i;
        }
    }
}

TEST(SeriesPolyline, ZoomedFarInOnlyLinesNearTheAreaRemain)
{
    const SeriesPoints spiral = Spiral();
    // A window of a millionth of a unit across, on the spiral's path.
    const double x = spiral[500'000].x;
    SeriesView view = ViewOf(x - 5e-7, x + 5e-7);
    view.y = {spiral[500'000].y - 5e-7, 220, view.y.scale};
    const Polylines lines = PolylinesOf(spiral, view);
    ASSERT_FALSE(lines.starts.empty());
    for (const ChartPoint& vertex : lines.vertices) {
        EXPECT_GE(vertex.x, 50 - 2.0);
        EXPECT_LE(vertex.x, 350 + 2.0);
        EXPECT_GE(vertex.y, 20 - 2.0);
        EXPECT_LE(vertex.y, 220 + 2.0);
    }
}

// Consecutive points on one device pixel keep only their first and last, also where a run of
// them goes on from one block of points to the next and in the points after the last block.
TEST(SeriesPolyline, PointsOnOneDevicePixelKeepTheirFirstAndLast)
{
    SeriesPoints series;
    series.SetOrder(ValueOrder::loNone);
    for (int i = 0; i < 200; ++i)
        series.Append(0.1 + 0.35 * i, 5.2 + 0.1 * (i % 7));
    for (const double ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        // x and y as pixels, in an area that holds them all.
        const SeriesView view{{0, 0, 1}, {0, 0, 1}, 0, 0, 1000, 1000, ratio};
        std::vector<ChartPoint> expected;
        std::pair<double, double> runCell{-1, -1};
        std::optional<ChartPoint> runLast;
        for (std::size_t i = 0; i < series.Size(); ++i) {
            const ChartPoint point = series[i];
            const std::pair cell{std::floor(point.x * ratio), std::floor(point.y * ratio)};
            if (cell == runCell) {
                runLast = point;
                continue;
            }
            if (runLast)
                expected.push_back(*runLast);
            runLast.reset();
            expected.push_back(point);
            runCell = cell;
        }
        if (runLast)
            expected.push_back(*runLast);

        const Polylines lines = PolylinesOf(series, view);
        ASSERT_EQ(lines.starts, std::vector<std::size_t>{0});
        ASSERT_EQ(lines.vertices.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(lines.vertices[i].x, expected[i].x) << i;
            EXPECT_EQ(lines.vertices[i].y, expected[i].y) << i;
        }
    }
}

}  // namespace
