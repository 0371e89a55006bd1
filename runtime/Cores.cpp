/*
 * Clamps the affinity mask's core count to 1 or 2; an unreadable mask counts as 1.
 */
#include "runtime/Cores.h"

#include <algorithm>
#include <sched.h>

namespace phugoid {

std::int32_t UsefulThreads()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return std::clamp(CPU_COUNT(&cores), 1, 2);
}

}  // namespace phugoid
