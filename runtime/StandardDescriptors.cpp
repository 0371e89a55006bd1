#include "runtime/StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>

namespace phugoid {

void OpenStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number, as the ones below are open: this one.
        open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    }
}

}  // namespace phugoid
