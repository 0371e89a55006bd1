// The cores that help a run: those that the process may use (its affinity, which taskset or a
// container's cpuset narrows), at most two, as a run has at most two threads that work.
#pragma once

#include <cstdint>

namespace phugoid {

std::int32_t UsefulThreads();

}  // namespace phugoid
