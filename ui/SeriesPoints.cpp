#include "ui/SeriesPoints.h"

#include <algorithm>

namespace phugoid {

void PointBounds::Include(const PointBounds& other)
{
    minX = std::min(minX, other.minX);
    maxX = std::max(maxX, other.maxX);
    minY = std::min(minY, other.minY);
    maxY = std::max(maxY, other.maxY);
}

std::size_t SeriesPoints::PointsPerBox(std::size_t level)
{
    std::size_t points = blockSize;
    for (std::size_t i = 0; i < level; ++i)
        points *= fanOut;
    return points;
}

void SeriesPoints::Append(double x, double y)
{
    if (size % chunkSize == 0)
        chunks.push_back(std::make_unique_for_overwrite<ChartPoint[]>(chunkSize));

    std::size_t position = size;
    if (order == ValueOrder::loAscending) {
        // Before the first greater x. The points from there on move up by one, and the boxes of
        // their blocks are made again.
        position = 0;
        while (position < size && (*this)[position].x <= x)
            ++position;
        for (std::size_t i = size; i > position; --i)
            At(i) = (*this)[i - 1];
        for (std::size_t level = 0; level < levels.size(); ++level)
            levels[level].resize(position / PointsPerBox(level));
    }
    At(position) = {x, y};
    ++size;

    if (size == 1)
        bounds = PointBounds::Of({x, y});
    else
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
    chunks = decltype(chunks)();
    levels = decltype(levels)();
    size = 0;
    bounds = {};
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
