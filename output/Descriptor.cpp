/*
 * Closes, locks, opens and probes descriptors. OpenForWriting looks for a stop request before each
 * attempt, so a signal that interrupts a waiting open leads to another look.
 */
#include "output/Descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include "runtime/StopRequest.h"

namespace phugoid {

void Descriptor::Reset()
{
    // Release sets the member to -1 before the close, so a second Reset does nothing.
    if (descriptor >= 0)
        close(Release());
}

bool TakeFileLock(int descriptor) { return flock(descriptor, LOCK_EX | LOCK_NB) == 0; }

int OpenForWriting(int folder, const char* name, int flags, mode_t mode)
{
    for (;;) {
        const bool stopping = StopRequested();
        const int noWait = stopping ? O_NONBLOCK : 0;
        const int descriptor =
            openat(folder, name, flags | O_WRONLY | O_CLOEXEC | O_NOCTTY | noWait, mode);
        if (descriptor >= 0) {
            // Nonblocking mode served only the open; later writes must block as usual.
            if (stopping)
                fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
            return descriptor;
        }
        if (stopping && errno == ENXIO)  // a FIFO without a reader
            errno = EINTR;
        if (stopping || errno != EINTR)
            return -1;
        // Broken off by a signal: a stop is requested now, or the open starts again.
    }
}

bool WritableNow(int descriptor)
{
    pollfd writable{descriptor, POLLOUT, 0};
    // poll also returns 1 for an error alone, hence the test of POLLOUT.
    return poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT);
}

}  // namespace phugoid
