// A chart series' store: where new points go under each order setting, its bounds, and appending
// in amortised constant time.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ui/SeriesPoints.h"

using namespace phugoid;

namespace {

// Copies the points into pairs, whose operator== lets one EXPECT_EQ compare a whole series, order
// included.
std::vector<std::pair<double, double>> Stored(const SeriesPoints& series)
{
    std::vector<std::pair<double, double>> points;
    for (const ChartPoint& point : series.Points())
        points.emplace_back(point.x, point.y);
    return points;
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
        // y is the arrival number, which tells the two points at x = 1 apart. Ascending, the
        // second of them (y = 3) goes before x = 2 but after the first, giving y in the order 1,
        // 3, 2, 0, 4.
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
    // The smallest x still goes last: with loNone only arrival counts, and the two points sorted
    // earlier are not sorted again.
    series.Append(0, 2);
    EXPECT_EQ(Stored(series), (std::vector<std::pair<double, double>>{{1, 1}, {2, 0}, {0, 2}}));
}

TEST(SeriesPoints, BoundsFollowEveryAppendAndClearStartsAfresh)
{
    SeriesPoints series;
    series.SetOrder(ValueOrder::loNone);
    series.Append(-1, 5);
    // The first point sets both ends of the range; bounds that started from zero would give maxX =
    // 0 here.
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
    // Clear gives up the storage as well as the points, but keeps the order setting.
    EXPECT_EQ(series.Capacity(), 0u);
    EXPECT_EQ(series.Order(), ValueOrder::loNone);
    series.Append(10, 20);
    // Bounds left from before Clear would still give -1.
    EXPECT_EQ(series.Bounds().minX, 10);
    EXPECT_EQ(series.Bounds().maxY, 20);
}

TEST(SeriesPoints, AppendingMovesEachPointOnlyAFewTimes)
{
    constexpr std::size_t count = 4'000'000;
    SeriesPoints series;
    series.SetOrder(ValueOrder::loNone);
    std::size_t reallocations = 0;
    std::size_t pointsMoved = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t capacity = series.Capacity();
        series.Append(static_cast<double>(i), 1);
        if (series.Capacity() != capacity) {
            ++reallocations;
            // i points were stored before this append, and a change of capacity is taken to move
            // them all.
            pointsMoved += i;
        }
    }
    EXPECT_EQ(series.Size(), count);
    // Doubling from a capacity of 1 would move 1 + 2 + 4 + … + 2^21 = 4,194,303 points in 23
    // reallocations and end at a capacity of 4,194,304. Growth by a fixed step would move a number
    // that rises with the square of count.
    EXPECT_LE(pointsMoved, 2 * count);
    EXPECT_LE(reallocations, 40u);
    EXPECT_LE(series.Capacity(), 2 * count);
}

}  // namespace
