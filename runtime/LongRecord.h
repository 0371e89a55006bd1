// A long record of plain values (the sub-steps of a walk, 64 bytes each), kept in a mapping of
// its own. It grows where its pages lie (mremap), so that the memory a process touches for it is
// touched once, however the record grows; from 2 MiB on it lies in huge pages where the system
// offers them on request (transparent huge pages in "madvise" mode), one page fault per 2 MiB
// instead of one per 4 KiB. Memory that cannot be had is a failure that the caller sees and
// chooses what to do about (TryReserve), or std::bad_alloc (reserve).
#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace phugoid {

namespace longRecord {
// A mapping of at least `bytes`, grown from `block` of `mapped` bytes with its contents (or new
// when `block` is null); its size in `mapped`. Null, with `block` as it was, when it cannot be had.
void* Grow(void* block, std::size_t& mapped, std::size_t bytes) noexcept;
void Unmap(void* block, std::size_t mapped) noexcept;
}  // namespace longRecord

template <class T>
class LongRecord {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the record moves its values with its pages");

public:
    LongRecord() = default;
    ~LongRecord() { Release(); }
    LongRecord(LongRecord&& other) noexcept { swap(other); }
    LongRecord& operator=(LongRecord&& other) noexcept
    {
        LongRecord(std::move(other)).swap(*this);
        return *this;
    }

    // Room for `count` values; false, with the record as it was, where the memory cannot be had.
    bool TryReserve(std::size_t count) noexcept
    {
        if (count <= capacity())
            return true;
        if (count > static_cast<std::size_t>(-1) / 2 / sizeof(T))
            return false;
        void* grown = longRecord::Grow(values, mapped, count * sizeof(T));
        if (!grown)
            return false;
        values = static_cast<T*>(grown);
        return true;
    }
    void reserve(std::size_t count)
    {
        if (!TryReserve(count))
            throw std::bad_alloc();
    }

    // Within the room reserved.
    void push_back(const T& value) { new (values + length++) T(value); }
    void clear() { length = 0; }

    std::size_t size() const { return length; }
    std::size_t capacity() const { return mapped / sizeof(T); }
    bool empty() const { return length == 0; }
    const T& operator[](std::size_t i) const { return values[i]; }
    const T* begin() const { return values; }
    const T* end() const { return values + length; }
    operator std::span<const T>() const { return {values, length}; }

    // Gives the memory back to the system.
    void Release() noexcept
    {
        longRecord::Unmap(values, mapped);
        values = nullptr;
        mapped = 0;
        length = 0;
    }

    void swap(LongRecord& other) noexcept
    {
        std::swap(values, other.values);
        std::swap(mapped, other.mapped);
        std::swap(length, other.length);
    }

private:
    T* values = nullptr;
    std::size_t mapped = 0;  // bytes
    std::size_t length = 0;
};

}  // namespace phugoid
