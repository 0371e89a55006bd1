// The memory that the charts' points may take: the control group's limit, where there is one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "window/MemoryBudget.h"

using namespace phugoid;

namespace {

namespace fs = std::filesystem;

// A system root with the files the limit is read from.
class SystemRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("phugoid-root-" + std::to_string(getpid()));
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void Write(const fs::path& file, const std::string& content)
    {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << content;
    }
    fs::path root;
};

TEST_F(SystemRoot, TheTightestLimitOnTheWayToTheRootCounts)
{
    // Version 2: the group's own "max", its parent's gibibyte.
    Write("proc/self/cgroup", "0::/user.slice/session.scope\n");
    Write("sys/fs/cgroup/user.slice/session.scope/memory.max", "max\n");
    Write("sys/fs/cgroup/user.slice/memory.max", "1073741824\n");
    EXPECT_EQ(ControlGroupMemoryLimit(root), 1073741824u);

    // Version 1, beside a version 2 line without a limit.
    Write("proc/self/cgroup", "9:pids:/\n4:cpu,memory:/docker/box\n0::/\n");
    Write("sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    Write("sys/fs/cgroup/memory/docker/box/memory.limit_in_bytes", "500000000\n");
    EXPECT_EQ(ControlGroupMemoryLimit(root), 500000000u);
}

TEST_F(SystemRoot, AContainerSeesItsOwnGroupAtTheRoot)
{
    // The group's path lies outside what the container has mounted: its root holds the limit.
    Write("proc/self/cgroup", "0::/system.slice/container-4711.scope\n");
    Write("sys/fs/cgroup/memory.max", "268435456\n");
    EXPECT_EQ(ControlGroupMemoryLimit(root), 268435456u);
}

TEST_F(SystemRoot, NoLimitWhereNoneIsSet)
{
    EXPECT_EQ(ControlGroupMemoryLimit(root), std::nullopt) << "no control groups at all";
    Write("proc/self/cgroup", "0::/a\n");
    Write("sys/fs/cgroup/a/memory.max", "max\n");
    EXPECT_EQ(ControlGroupMemoryLimit(root), std::nullopt);
    EXPECT_GT(HalfTheAvailableMemory(), 0u);
}

}  // namespace
