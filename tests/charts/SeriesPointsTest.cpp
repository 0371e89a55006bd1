// A chart series' store: where new points go under each order setting, its bounds, and appending
// in amortised constant time.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "charts/SeriesPoints.h"

using namespace phugoid;

namespace {

std::vector<std::pair<double, double>> Stored(const SeriesPoints& series)
{
    std::vector<std::pair<double, double>> points;
    for (std::size_t i = 0; i < series.Size(); ++i)
        points.emplace_back(series[i].x, series[i].y);
    return points;
}

bool SameBounds(const PointBounds& a, const PointBounds& b)
{
    return a.minX == b.minX && a.maxX == b.maxX && a.minY == b.minY && a.maxY == b.maxY;
}

// Every box of every level is the bounds of its block's points, and the series' bounds are
// those of all its points.
void ExpectBoxesFitTheirPoints(const SeriesPoints& series)
{
    PointBounds all = PointBounds::Of(series[0]);
    for (std::size_t i = 1; i < series.Size(); ++i)
        all.Include(PointBounds::Of(series[i]));
    EXPECT_TRUE(SameBounds(series.Bounds(), all));
    for (std::size_t level = 0; level < series.Levels(); ++level) {
        const std::size_t perBox = SeriesPoints::PointsPerBox(level);
        ASSERT_EQ(series.Boxes(level).size(), series.Size() / perBox) << level;
        for (std::size_t box = 0; box < series.Boxes(level).size(); ++box) {
            PointBounds expected = PointBounds::Of(series[box * perBox]);
            for (std::size_t i = box * perBox + 1; i < (box + 1) * perBox; ++i)
                expected.Include(PointBounds::Of(series[i]));
            ASSERT_TRUE(SameBounds(series.Boxes(level)[box], expected))
                << "level " << level << ", box " << box;
        }
    }
}

TEST(SeriesPoints, NewPointsGoWhereTheOrderSettingSays)
{
    struct Case {
        ValueOrder order;
        std::vector<std::pair<double, double>> stored;
    };
    for (const Case& c : std::initializer_list<Case>{
             {ValueOrder::loNone, {{3, 0}, {1, 1}, {2, 2}, {1, 3}, {5, 4}}},
             // Before the first greater x: equal x values keep their order of arrival.
             {ValueOrder::loAscending, {{1, 1}, {1, 3}, {2, 2}, {3, 0}, {5, 4}}}}) {
        SeriesPoints series;
        series.SetOrder(c.order);
        for (auto [x, y] : {std::pair{3.0, 0.0}, {1.0, 1.0}, {2.0, 2.0}, {1.0, 3.0}, {5.0, 4.0}})
            series.Append(x, y);
        EXPECT_EQ(Stored(series), c.stored);
    }
}

TEST(SeriesPoints, SwitchingTheOrderLeavesStoredPointsInPlace)
{
    SeriesPoints series;
    EXPECT_EQ(series.Order(), ValueOrder::loAscending);
    series.Append(2, 0);
    series.Append(1, 1);
    series.SetOrder(ValueOrder::loNone);
    series.Append(0, 2);
    EXPECT_EQ(Stored(series), (std::vector<std::pair<double, double>>{{1, 1}, {2, 0}, {0, 2}}));
}

TEST(SeriesPoints, BoundsFollowEveryAppendAndClearStartsAfresh)
{
    SeriesPoints series;
    series.SetOrder(ValueOrder::loNone);
    series.Append(-1, 5);
    EXPECT_EQ(series.Bounds().minX, -1);
    EXPECT_EQ(series.Bounds().maxX, -1);
    series.Append(4, -2);
    series.Append(0.5, 7);
    EXPECT_EQ(series.Bounds().minX, -1);
    EXPECT_EQ(series.Bounds().maxX, 4);
    EXPECT_EQ(series.Bounds().minY, -2);
    EXPECT_EQ(series.Bounds().maxY, 7);

    series.Clear();
    EXPECT_TRUE(series.Empty());
    EXPECT_EQ(series.MemoryBytes(), 0u);
    EXPECT_EQ(series.Levels(), 0u);
    EXPECT_EQ(series.Order(), ValueOrder::loNone);
    series.Append(10, 20);
    EXPECT_EQ(series.Bounds().minX, 10);
    EXPECT_EQ(series.Bounds().maxY, 20);
}

TEST(SeriesPoints, TheLevelsOfDetailBoundTheirBlocks)
{
    for (ValueOrder order : {ValueOrder::loNone, ValueOrder::loAscending}) {
        SeriesPoints series;
        series.SetOrder(order);
        // Under loAscending most points go to the end and some into the middle, which moves the
        // points after them into other blocks.
        for (int i = 0; i < 33'000; ++i) {
            const double x = i % 997 == 0 ? i / 2 : i;
            series.Append(x, std::sin(i * 0.01) * (1 + i % 7));
        }
        // Extremes among the last points, which fill no block yet.
        series.Append(40'000, 100);
        series.Append(10, -100);
        EXPECT_EQ(series.Levels(), 4u);
        ExpectBoxesFitTheirPoints(series);
    }
}

TEST(SeriesPoints, AppendingNeverMovesAPointAndTakesAboutSixteenBytesEach)
{
    constexpr std::size_t count = 4'000'000;
    SeriesPoints series;
    series.SetOrder(ValueOrder::loNone);
    series.Append(0, 1);
    const ChartPoint* first = &series[0];
    for (std::size_t i = 1; i < count; ++i)
        series.Append(static_cast<double>(i), 1);
    EXPECT_EQ(&series[0], first);
    EXPECT_EQ(series.Size(), count);
    EXPECT_EQ(series[count - 1].x, count - 1.0);
    // The points' 16 bytes, the boxes, and the rest of the last chunk.
    EXPECT_LE(series.MemoryBytes(), count * 17 + SeriesPoints::chunkSize * sizeof(ChartPoint));
}

}  // namespace
