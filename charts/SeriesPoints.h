// The points of one line series as the chart stores them: x and y as 64-bit doubles in the order
// in which the chart joins them by its line, with their bounds and a level-of-detail structure
// kept up to date on every append, so that neither scaling the axes nor drawing has to look at
// every point, and the places where the line is broken: where one run's points end and the
// next run's begin. Knows nothing of drawing.
//
// The points lie in chunks of 4096 that never move: appending takes constant time and copies
// nothing. The level of detail is a hierarchy of bounding boxes of blocks of consecutive points:
// one box for every 64 points, one for every 8 boxes of the level below, and so on up; a box is
// added when its block is complete. Points and boxes together take about 16.6 bytes per point.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <emmintrin.h>
#include <memory>
#include <span>
#include <vector>

namespace phugoid {

// Where a new point goes: at the end (loNone), or before the first point whose x is greater, so
// that the x values stay sorted and equal x values keep their order of arrival (loAscending).
enum class ValueOrder {
    loNone,
    loAscending
};

struct ChartPoint {
    double x;
    double y;
};

// The smallest and largest x and y of some points.
struct PointBounds {
    double minX;
    double maxX;
    double minY;
    double maxY;

    static PointBounds Of(const ChartPoint& point) { return {point.x, point.x, point.y, point.y}; }
    void Include(const PointBounds& other)
    {
        minX = std::min(minX, other.minX);
        maxX = std::max(maxX, other.maxX);
        minY = std::min(minY, other.minY);
        maxY = std::max(maxY, other.maxY);
    }
};

class SeriesPoints {
public:
    static constexpr std::size_t chunkSize = std::size_t{1} << 12;
    static constexpr std::size_t blockSize = 64;  // points per box of level 0
    static constexpr std::size_t fanOut = 8;      // boxes of one level per box of the next
    // The points of a block of level 0, and those after the last complete one, lie one after
    // the other in memory.
    static_assert(chunkSize % blockSize == 0);

    SeriesPoints() = default;
    SeriesPoints(SeriesPoints&&) = default;
    SeriesPoints& operator=(SeriesPoints&&) = default;

    ValueOrder Order() const { return order; }
    // Changes only where later points go; the points already stored stay where they are.
    void SetOrder(ValueOrder newOrder) { order = newOrder; }

    // Constant time under loNone; under loAscending, linear in the points.
    void Append(double x, double y)
    {
        if (order != ValueOrder::loNone) {
            Insert(x, y);
            return;
        }
        if (size % chunkSize == 0)
            AddChunk();
        At(size) = {x, y};
        ++size;
        WidenOpenBlock(x, y);
        if (size % blockSize == 0)
            CloseBlock();
    }
    // The point appended next starts a new part of the line, not joined to the point before it
    // (where there is one).
    void StartPart()
    {
        if (size > 0 && (partStarts.empty() || partStarts.back() != size))
            partStarts.push_back(size);
    }
    // Whether a part starts at an index from `first` to `last`.
    bool PartStartsWithin(std::size_t first, std::size_t last) const
    {
        const auto at = std::lower_bound(partStarts.begin(), partStarts.end(), first);
        return at != partStarts.end() && *at <= last;
    }

    // Removes every point and gives their memory back; the order setting stays.
    void Clear();

    std::size_t Size() const { return size; }
    bool Empty() const { return size == 0; }
    const ChartPoint& operator[](std::size_t index) const
    {
        return chunks[index / chunkSize][index % chunkSize];
    }
    // Only meaningful when the series is not empty.
    PointBounds Bounds() const
    {
        PointBounds all = bounds;
        all.Include(OpenBlock());
        return all;
    }

    // The levels of detail, from the finest: the boxes of the complete blocks of each level.
    std::size_t Levels() const { return levels.size(); }
    std::span<const PointBounds> Boxes(std::size_t level) const { return levels[level]; }
    static std::size_t PointsPerBox(std::size_t level);

    // The memory that the points and boxes hold.
    std::size_t MemoryBytes() const;

private:
    // No points: every point widens the bounds.
    static constexpr PointBounds noBounds{HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};

    void WidenOpenBlock(double x, double y)
    {
        const __m128d point = _mm_set_pd(y, x);
        openLow = _mm_min_pd(openLow, point);
        openHigh = _mm_max_pd(openHigh, point);
    }
    PointBounds OpenBlock() const
    {
        return {_mm_cvtsd_f64(openLow), _mm_cvtsd_f64(openHigh),
                _mm_cvtsd_f64(_mm_unpackhi_pd(openLow, openLow)),
                _mm_cvtsd_f64(_mm_unpackhi_pd(openHigh, openHigh))};
    }
    void ResetOpenBlock()
    {
        openLow = _mm_set1_pd(HUGE_VAL);
        openHigh = _mm_set1_pd(-HUGE_VAL);
    }
    ChartPoint& At(std::size_t index) { return chunks[index / chunkSize][index % chunkSize]; }
    void AddChunk();
    // Before the first point whose x is greater.
    void Insert(double x, double y);
    // The last block of level 0 is complete: its box goes in, with the boxes of every block
    // above it that this completes.
    void CloseBlock();
    void AddBox(PointBounds box);

    std::vector<std::unique_ptr<ChartPoint[]>> chunks;
    std::size_t size = 0;
    // The bounds of every point: those of `bounds` and of the open block (the points after the
    // last complete block of level 0) together.
    PointBounds bounds = noBounds;
    // The smallest and the largest x and y of the open block, as pairs (x, y): appending
    // updates each pair in one instruction.
    __m128d openLow = _mm_set1_pd(HUGE_VAL);
    __m128d openHigh = _mm_set1_pd(-HUGE_VAL);
    std::vector<std::vector<PointBounds>> levels;
    ValueOrder order = ValueOrder::loAscending;
    std::vector<std::size_t> partStarts;  // in order
};

}  // namespace phugoid
