/*
 * Keeps the hierarchy of boxes in step with the points: a completed block passes its box up the
 * levels, and an insertion cuts every level back to the boxes before it and replays the points
 * from its block on.
 */
#include "charts/SeriesPoints.h"

#include <algorithm>

namespace phugoid {

// 64 points at level 0, 512 at level 1, 4096 at level 2.
std::size_t SeriesPoints::PointsPerBox(std::size_t level)
{
    std::size_t points = blockSize;
    for (std::size_t i = 0; i < level; ++i)
        points *= fanOut;
    return points;
}

void SeriesPoints::AddChunk()
{
    chunks.push_back(std::make_unique_for_overwrite<ChartPoint[]>(chunkSize));
}

void SeriesPoints::Insert(double x, double y)
{
    std::size_t position = 0;
    while (position < size && (*this)[position].x <= x)
        ++position;
    if (size % chunkSize == 0)
        AddChunk();
    // The points from there on move up by one, and the boxes of their blocks are made again.
    for (std::size_t i = size; i > position; --i)
        At(i) = (*this)[i - 1];
    // A part that starts exactly at `position` keeps its start, so the new point becomes its
    // first.
    for (std::size_t& start : partStarts)
        start += start > position ? 1 : 0;
    // For position 1000, level 0 keeps 15 boxes (960 points) and level 1 keeps one (512 points).
    for (std::size_t level = 0; level < levels.size(); ++level)
        levels[level].resize(position / PointsPerBox(level));
    At(position) = {x, y};
    ++size;
    // The blocks from the new point's on are made again, the open one included.
    ResetOpenBlock();
    for (std::size_t i = position / blockSize * blockSize; i < size; ++i) {
        WidenOpenBlock((*this)[i].x, (*this)[i].y);
        if ((i + 1) % blockSize == 0)
            CloseBlock();
    }
}

void SeriesPoints::CloseBlock()
{
    const PointBounds box = OpenBlock();
    bounds.Include(box);
    AddBox(box);
    ResetOpenBlock();
}

// The 512th point completes the eighth box of level 0, so those eight merge into the first box of
// level 1; the loop stops where a group is incomplete.
void SeriesPoints::AddBox(PointBounds box)
{
    for (std::size_t level = 0;; ++level) {
        if (levels.size() == level)
            levels.emplace_back();
        levels[level].push_back(box);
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
    // Assigning empty vectors gives the storage back, which clear() would keep.
    chunks = decltype(chunks)();
    levels = decltype(levels)();
    size = 0;
    bounds = noBounds;
    ResetOpenBlock();
    partStarts.clear();
}

std::size_t SeriesPoints::MemoryBytes() const
{
    std::size_t bytes =
        chunks.capacity() * sizeof(chunks[0]) + chunks.size() * chunkSize * sizeof(ChartPoint);
    bytes += levels.capacity() * sizeof(levels[0]);
    for (const std::vector<PointBounds>& level : levels)
        bytes += level.capacity() * sizeof(PointBounds);
    return bytes;
}

}  // namespace phugoid
