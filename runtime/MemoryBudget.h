// How much memory the program may use: the smaller of the physical memory and the memory limit
// of its control group (a container's, say), and the room left below its address-space limit
// (`ulimit -v`, as a batch system may set). The charts keep their points in half of the first,
// so that a run in a memory-limited container stops with "Out of memory" before the system's
// out-of-memory killer ends the program and its buffered records are lost; a run's second thread
// takes memory for its records only where it fits beside what one thread needs, counting its stack
// and sharing the allocator's arena.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace phugoid {

// The smaller of the physical memory (proc/meminfo's MemTotal) and the control group's limit, as
// `root` (the system's root folder) shows them.
std::size_t ProgramMemory(const std::filesystem::path& root = "/");

// Half of ProgramMemory: what the charts' points may take.
std::size_t HalfTheAvailableMemory(const std::filesystem::path& root = "/");

// The tightest memory limit on the way from the process's control group up to the root, as
// `root` (the system's root folder) shows them: memory.max (version 2) or memory.limit_in_bytes
// (version 1, the memory controller's hierarchy). Nothing when none is set.
std::optional<std::size_t> ControlGroupMemoryLimit(const std::filesystem::path& root = "/");

// The address space that the process may still map: its limit less what it has mapped
// (proc/self/statm under `root`). Nothing when there is no limit.
std::optional<std::size_t> AddressSpaceHeadroom(const std::filesystem::path& root = "/");

// The address space that a thread started now takes of its own: its stack, as large as a new
// thread's by default.
std::size_t ThreadStackSize();

// Has every thread allocate from the process's one arena. The allocator otherwise gives a thread
// that allocates an arena of its own, which reserves 64 MB of address space (128 MB while it is
// being mapped): under an address-space limit that is room that a run's records may need. Called
// before a run's second thread starts; the second thread allocates little, so sharing costs
// nothing measurable.
void ShareOneAllocatorArena();

}  // namespace phugoid
