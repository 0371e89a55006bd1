/*
 * Keeps points sorted by x in chunks, under a pyramid of bounding boxes: a box of level 0 covers
 * one block of consecutive points, a box of a higher level covers fanOut boxes of the level below.
 * Insert shifts the later points, drops the boxes this outdates and has CompleteBlocks append them
 * again in index order. A block not yet full has no box.
 */
#include "ui/SeriesPoints.h"

#include <algorithm>

namespace phugoid {

std::size_t SeriesPoints::PointsPerBox(std::size_t level)
{
    std::size_t points = blockSize;
    for (std::size_t i = 0; i < level; ++i)
        points *= fanOut;
    return points;
}

void SeriesPoints::AddChunk()
{
    // The new points are uninitialised: nothing at or beyond size may be read before it is
    // written.
    chunks.push_back(std::make_unique_for_overwrite<ChartPoint[]>(chunkSize));
}

void SeriesPoints::Insert(double x, double y)
{
    std::size_t position = 0;
    // Equal x values are passed over: 2 inserted into 1, 2, 2, 3 goes to index 3.
    while (position < size && (*this)[position].x <= x)
        ++position;
    if (size % chunkSize == 0)
        AddChunk();
    // The points from there on move up by one, and the boxes of their blocks are made again.
    for (std::size_t i = size; i > position; --i)
        At(i) = (*this)[i - 1];
    // Only boxes wholly before the new point stay: with 4 points per box and position 10, two
    // remain, covering points 0 to 7.
    for (std::size_t level = 0; level < levels.size(); ++level)
        levels[level].resize(position / PointsPerBox(level));
    At(position) = {x, y};
    ++size;
    bounds.Include(PointBounds::Of({x, y}));
    for (std::size_t i = position; i < size; ++i)
        CompleteBlocks(i);
}

void SeriesPoints::CompleteBlocks(std::size_t index)
{
    if ((index + 1) % blockSize != 0)
        return;
    // The block of level 0 that ends here, then every block above it that this completes.
    const std::size_t first = index + 1 - blockSize;
    PointBounds box = PointBounds::Of((*this)[first]);
    for (std::size_t i = first + 1; i <= index; ++i)
        box.Include(PointBounds::Of((*this)[i]));
    for (std::size_t level = 0;; ++level) {
        if (levels.size() == level)
            levels.emplace_back();
        levels[level].push_back(box);
        // The climb ends at the first level whose newest group of fanOut boxes is still
        // incomplete.
        if (levels[level].size() % fanOut != 0)
            return;
        const auto children = std::span(levels[level]).last(fanOut);
        box = children.front();
        for (const PointBounds& child : children.subspan(1))
            box.Include(child);
    }
}

void SeriesPoints::Clear()
{
    // Assigning empty vectors releases the capacity that clear() would keep.
    chunks = decltype(chunks)();
    levels = decltype(levels)();
    size = 0;
    bounds = noBounds;
}

std::size_t SeriesPoints::MemoryBytes() const
{
    std::size_t bytes = chunks.capacity() * sizeof(chunks[0]) + chunks.size() * chunkSize *
                                                                     sizeof(ChartPoint);
    bytes += levels.capacity() * sizeof(levels[0]);
    for (const std::vector<PointBounds>& level : levels)
        bytes += level.capacity() * sizeof(PointBounds);
    return bytes;
}

}  // namespace phugoid
