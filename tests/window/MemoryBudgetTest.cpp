// The memory that the charts' points may take: half the physical memory, or half the control
// group's limit where that is smaller.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tests/support/Files.h"
#include "window/MemoryBudget.h"

using namespace phugoid;

namespace {

namespace fs = std::filesystem;

// A system root with the files the limit is read from.
class SystemRoot : public test::InFolder {
protected:
    void Write(const fs::path& file, const std::string& content)
    {
        fs::create_directories((folder / file).parent_path());
        std::ofstream(folder / file) << content;
    }
};

TEST_F(SystemRoot, TheTightestLimitOnTheWayToTheRootCounts)
{
    // Version 2: the group's own "max", its parent's gibibyte.
    Write("proc/self/cgroup", "0::/user.slice/session.scope\n");
    Write("sys/fs/cgroup/user.slice/session.scope/memory.max", "max\n");
    Write("sys/fs/cgroup/user.slice/memory.max", "1073741824\n");
    EXPECT_EQ(ControlGroupMemoryLimit(folder), 1073741824u);

    // Version 1, beside a version 2 line without a limit.
    Write("proc/self/cgroup", "9:pids:/\n4:cpu,memory:/docker/box\n0::/\n");
    Write("sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    Write("sys/fs/cgroup/memory/docker/box/memory.limit_in_bytes", "500000000\n");
    EXPECT_EQ(ControlGroupMemoryLimit(folder), 500000000u);
}

TEST_F(SystemRoot, AContainerSeesItsOwnGroupAtTheRoot)
{
    // The group's path lies outside what the container has mounted: its root holds the limit.
    Write("proc/self/cgroup", "0::/system.slice/container-4711.scope\n");
    Write("sys/fs/cgroup/memory.max", "268435456\n");
    EXPECT_EQ(ControlGroupMemoryLimit(folder), 268435456u);
}

TEST_F(SystemRoot, NoLimitWhereNoneIsSet)
{
    EXPECT_EQ(ControlGroupMemoryLimit(folder), std::nullopt) << "no control groups at all";
    Write("proc/self/cgroup", "0::/a\n");
    Write("sys/fs/cgroup/a/memory.max", "max\n");
    EXPECT_EQ(ControlGroupMemoryLimit(folder), std::nullopt);
}

TEST_F(SystemRoot, HalfOfTheSmallerOfThePhysicalMemoryAndTheLimit)
{
    Write("proc/meminfo", "MemTotal:        4194304 kB\nMemFree:         1048576 kB\n");
    EXPECT_EQ(HalfTheAvailableMemory(folder), 2147483648u) << "no control group";
    Write("proc/self/cgroup", "0::/box\n");
    Write("sys/fs/cgroup/box/memory.max", "1073741824\n");
    EXPECT_EQ(HalfTheAvailableMemory(folder), 536870912u) << "the container's limit";
    Write("sys/fs/cgroup/box/memory.max", "17179869184\n");
    EXPECT_EQ(HalfTheAvailableMemory(folder), 2147483648u) << "a limit above the machine's memory";
}

}  // namespace
