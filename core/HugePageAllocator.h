// Memory for long records of sub-steps: a block of 2 MiB or more lies in whole huge pages where
// the system offers them on request (transparent huge pages in "madvise" mode), so that touching
// it the first time costs one page fault per 2 MiB instead of one per 4 KiB. Smaller blocks come
// from the usual allocator.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace phugoid {

template <class T>
class HugePageAllocator {
public:
    using value_type = T;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&)
    {}

    T* allocate(std::size_t count)
    {
        if (count > (static_cast<std::size_t>(-1) - hugePage) / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < hugePage)
            return static_cast<T*>(::operator new(bytes));
        void* block = std::aligned_alloc(hugePage, Rounded(bytes));
        if (!block)
            throw std::bad_alloc();
        // Only advice: without huge pages the block serves as it is.
        madvise(block, Rounded(bytes), MADV_HUGEPAGE);
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t count)
    {
        if (count * sizeof(T) < hugePage)
            ::operator delete(block);
        else
            std::free(block);
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const
    {
        return true;
    }

private:
    static constexpr std::size_t hugePage = std::size_t{2} << 20;
    static std::size_t Rounded(std::size_t bytes)
    {
        return (bytes + hugePage - 1) / hugePage * hugePage;
    }
};

}  // namespace phugoid
