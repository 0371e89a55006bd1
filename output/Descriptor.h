// Inside output/: a descriptor that is closed when it goes out of scope, and the calls on
// descriptors that the room's files share.
#pragma once

#include <sys/types.h>
#include <utility>

namespace phugoid {

class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor(descriptor) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : descriptor(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(descriptor, other.descriptor);
        return *this;
    }

    int Get() const { return descriptor; }
    explicit operator bool() const { return descriptor >= 0; }
    int Release() { return std::exchange(descriptor, -1); }
    void Reset();

private:
    int descriptor;
};

// The lock that an open coefficient file holds (an exclusive flock), taken without waiting: false
// when another descriptor holds it, of this program or another.
bool TakeFileLock(int descriptor);

// openat(2) for writing, close-on-exec, never as the controlling terminal. An open of a FIFO
// waits for a reader: a stop request breaks it off, and once a stop is requested a FIFO is opened
// only where a reader is there already; otherwise -1 with errno EINTR.
int OpenForWriting(int folder, const char* name, int flags, mode_t mode = 0);

// Whether a write of up to PIPE_BUF bytes would be taken at once.
bool WritableNow(int descriptor);

}  // namespace phugoid
