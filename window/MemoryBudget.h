// How much memory the charts may keep their points in: half of what the program may use, the
// smaller of the physical memory and the memory limit of its control group, so that a run in a
// memory-limited container stops with "Out of memory" before the system's out-of-memory killer
// ends the program and its buffered records are lost.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace phugoid {

// Half the physical memory, or half the control group's limit where that is smaller, as `root`
// (the system's root folder) shows them: the physical memory is proc/meminfo's MemTotal.
std::size_t HalfTheAvailableMemory(const std::filesystem::path& root = "/");

// The tightest memory limit on the way from the process's control group up to the root, as
// `root` (the system's root folder) shows them: memory.max (version 2) or memory.limit_in_bytes
// (version 1, the memory controller's hierarchy). Nothing when none is set.
std::optional<std::size_t> ControlGroupMemoryLimit(const std::filesystem::path& root = "/");

}  // namespace phugoid
