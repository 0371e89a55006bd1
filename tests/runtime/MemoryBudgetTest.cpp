// The memory that the program may use: the smaller of the physical memory and the control group's
// limit (the charts' points take half of it), and the room below the address-space limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/MemoryBudget.h"
#include "tests/support/Files.h"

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

TEST_F(SystemRoot, TheAddressSpaceLeftBelowItsLimit)
{
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    const std::size_t limit = std::size_t{64} << 40;
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < limit)
        GTEST_SKIP() << "the hard limit lies below the test's";
    rlimit lowered = before;
    lowered.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
    // 100 pages mapped.
    Write("proc/self/statm", "100 20 10 5 0 30 0\n");
    const std::optional<std::size_t> headroom = AddressSpaceHeadroom(folder);
    const std::optional<std::size_t> ours = AddressSpaceHeadroom();
    setrlimit(RLIMIT_AS, &before);
    EXPECT_EQ(headroom, limit - 100 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    ASSERT_TRUE(ours);
    EXPECT_LT(*ours, limit) << "this process maps something";
    if (before.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ(AddressSpaceHeadroom(folder), std::nullopt) << "no limit";
    }
}

// The address space this process has mapped.
std::size_t Mapped()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A thread that allocates takes its stack of the address space, and no arena of its own (64 MB,
// 128 MB while it is mapped), once the arena is shared: what a run's second thread is budgeted.
TEST(MemoryBudget, AThreadTakesItsStackAndNoArenaOfItsOwn)
{
    EXPECT_GE(ThreadStackSize(), std::size_t{64} << 10);
    ShareOneAllocatorArena();
    const std::size_t before = Mapped();
    std::size_t during = 0;
    std::thread([&] {
        std::vector<char> block(4096, 1);
        during = Mapped();
    }).join();
    EXPECT_LT(during - before, ThreadStackSize() + (std::size_t{4} << 20));
}

}  // namespace
