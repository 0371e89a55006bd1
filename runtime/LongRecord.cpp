#include "runtime/LongRecord.h"

#include <cstdint>
#include <sys/mman.h>

namespace phugoid {

namespace {

constexpr std::size_t page = 4096;
constexpr std::size_t hugePage = std::size_t{2} << 20;

std::size_t RoundedUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

// Room for `bytes` at an address that is a multiple of 2 MiB, left inaccessible: what is moved
// there stays in huge pages. Null when it cannot be had.
void* HugePageAlignedRoom(std::size_t bytes)
{
    void* room = mmap(nullptr, bytes + hugePage, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(room);
    const std::uintptr_t aligned = RoundedUp(start, hugePage);
    if (aligned > start)
        munmap(room, aligned - start);
    if (const std::uintptr_t after = start + bytes + hugePage - (aligned + bytes); after > 0)
        munmap(reinterpret_cast<void*>(aligned + bytes), after);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

namespace longRecord {

void* Grow(void* block, std::size_t& mapped, std::size_t bytes) noexcept
{
    const bool huge = bytes >= hugePage;
    const std::size_t size = RoundedUp(bytes, huge ? hugePage : page);
    void* grown = MAP_FAILED;
    // Where it lies, when the addresses after it are free (and, for huge pages, it lies in them).
    if (block && (!huge || mapped >= hugePage))
        grown = mremap(block, mapped, size, 0);
    if (grown == MAP_FAILED && !huge) {
        grown =
            block ? mremap(block, mapped, size, MREMAP_MAYMOVE)
                  : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    } else if (grown == MAP_FAILED) {
        void* room = HugePageAlignedRoom(size);
        if (!room)
            return nullptr;
        grown = block ? mremap(block, mapped, size, MREMAP_MAYMOVE | MREMAP_FIXED, room)
                      : mmap(room, size, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (grown == MAP_FAILED) {
            munmap(room, size);
            return nullptr;
        }
    }
    if (grown == MAP_FAILED)
        return nullptr;
    if (huge)  // only advice: without huge pages the block serves as it is
        madvise(grown, size, MADV_HUGEPAGE);
    mapped = size;
    return grown;
}

void Unmap(void* block, std::size_t mapped) noexcept
{
    if (!block)
        return;
    munmap(block, mapped);
}

}  // namespace longRecord

}  // namespace phugoid
