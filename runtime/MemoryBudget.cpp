/*
 * Works out memory limits from the files under a given root and from the process's own resource
 * limits. ProgramMemory takes the physical memory and lowers it to the control group's limit,
 * which is the minimum over the group's ancestors and over the lines of the cgroup file. The
 * address-space headroom is computed apart from that, and an absent limit is told from a limit of
 * 0 by an empty optional.
 */
#include "runtime/MemoryBudget.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <malloc.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace phugoid {

namespace {

// A limit file holds a number of bytes, or "max" where there is none.
std::optional<std::size_t> ReadLimit(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::size_t bytes = 0;
    // "max" fails to parse as a number, and so does a file that cannot be opened: both count as no
    // limit.
    if (in >> bytes)
        return bytes;
    return std::nullopt;
}

// The tightest limit in `limitFile` of the group `group` under `hierarchy` and its ancestors.
std::optional<std::size_t> TightestOnTheWayUp(const std::filesystem::path& hierarchy,
                                              std::filesystem::path group, const char* limitFile)
{
    std::optional<std::size_t> tightest;
    for (;;) {
        // relative_path drops the leading "/": appending an absolute path would replace the
        // hierarchy instead of extending it.
        const std::optional<std::size_t> limit =
            ReadLimit(hierarchy / group.relative_path() / limitFile);
        if (limit && (!tightest || *limit < *tightest))
            tightest = limit;
        // Tested after the read, so the top folder's own limit counts too: "/a/b" reads a/b, then
        // a, then the hierarchy itself. The test for an empty path ends the walk for a relative
        // group, which never reaches a root path.
        if (group == group.root_path() || group.empty())
            return tightest;
        group = group.parent_path();
    }
}

}  // namespace

std::optional<std::size_t> ControlGroupMemoryLimit(const std::filesystem::path& root)
{
    // Lines "ID:CONTROLLERS:PATH": "0::PATH" for version 2, "ID:...memory...:PATH" for version 1.
    std::ifstream groups(root / "proc/self/cgroup");
    std::optional<std::size_t> tightest;
    for (std::string line; std::getline(groups, line);) {
        const std::size_t first = line.find(':');
        // Only the first two colons separate fields; a later one belongs to the group's path.
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::filesystem::path group = line.substr(second + 1);
        std::optional<std::size_t> limit;
        // The commas put around the list make the search match a whole controller name, at either
        // end of the list as well: "cpu,memory" is searched as ",cpu,memory,".
        if (controllers.empty())
            limit = TightestOnTheWayUp(root / "sys/fs/cgroup", group, "memory.max");
        else if (("," + controllers + ",").find(",memory,") != std::string::npos)
            limit =
                TightestOnTheWayUp(root / "sys/fs/cgroup/memory", group, "memory.limit_in_bytes");
        if (limit && (!tightest || *limit < *tightest))
            tightest = limit;
    }
    return tightest;
}

std::size_t ProgramMemory(const std::filesystem::path& root)
{
    // Stays at the maximum when MemTotal cannot be read, so that the control group's limit, if
    // there is one, decides alone.
    std::size_t available = std::numeric_limits<std::size_t>::max();
    std::ifstream meminfo(root / "proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string name;
        std::size_t kibibytes = 0;
        if (fields >> name >> kibibytes && name == "MemTotal:")
            available = kibibytes * 1024;
    }
    if (const std::optional<std::size_t> limit = ControlGroupMemoryLimit(root))
        available = std::min(available, *limit);
    return available;
}

std::size_t HalfTheAvailableMemory(const std::filesystem::path& root)
{
    return ProgramMemory(root) / 2;
}

std::optional<std::size_t> AddressSpaceHeadroom(const std::filesystem::path& root)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    // The first field is the size of every mapping, in pages.
    std::ifstream statm(root / "proc/self/statm");
    std::size_t pages = 0;
    // The limit exists but its use is unknown, so no room is reported; an empty result would mean
    // that there is no limit.
    if (!(statm >> pages))
        return 0;
    const std::size_t mapped = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Compared before subtracting, as the unsigned difference would wrap to a huge room when more
    // is mapped than the limit allows.
    return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

std::size_t ThreadStackSize()
{
    pthread_attr_t defaults;
    std::size_t size = std::size_t{8} << 20;  // where the defaults cannot be read
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &size);
        pthread_attr_destroy(&defaults);
    }
    return size;
}

void ShareOneAllocatorArena() { mallopt(M_ARENA_MAX, 1); }

}  // namespace phugoid
