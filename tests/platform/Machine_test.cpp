// Facts about the machine: drives, the system root, the operating system's version.
#include <filesystem>
#include <set>
#include <thread>

#ifndef _WIN32
#include <sched.h>
#endif

#include <gtest/gtest.h>

#include "platform/Machine.h"
#include "support/PlatformTest.h"
#include "support/TestSystem.h"

// Checks that a drive or system root ends in the separator, so a relative path can be appended
// directly, and that no drive is listed twice.
TEST(Machine, DrivesAndTheSystemRootAreFolderRoots)
{
    std::set<std::u16string> roots;
    for (const auto& d : platform::ListDrives()) {
        ASSERT_FALSE(d.root.empty());
        EXPECT_EQ(d.root.back(), testsys::Separator()) << Utf8(d.root);
        EXPECT_TRUE(roots.insert(d.root).second) << "listed twice: " << Utf8(d.root);
        // Only a drive whose free space is known must be a reachable folder; one without it passes
        // unchecked.
        EXPECT_TRUE(!d.freeKnown || std::filesystem::is_directory(std::filesystem::path(d.root)))
            << Utf8(d.root);
    }
    const std::u16string system = platform::GetSystemRoot();
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system.back(), testsys::Separator());
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(system))) << Utf8(system);
}

TEST(Machine, OsVersionNumbersAreGiven)
{
    std::uint32_t major = 0, minor = 0, build = 0;
    ASSERT_TRUE(platform::GetOsVersionNumbers(major, minor, build));
    // Minor and build may rightly be 0, so only major is held to a value.
    EXPECT_GT(major, 0u);
}

TEST(Machine, UsableCoresFollowTheAffinity)
{
    const unsigned cores = platform::UsableCores();
    EXPECT_GE(cores, 1u);
    // hardware_concurrency() may return 0 when it cannot tell; max turns that into 1, in line with
    // the lower bound above.
    EXPECT_LE(cores, std::max(1u, std::thread::hardware_concurrency()));
#ifndef _WIN32
    // Held to one processor (as taskset does), the process may use one.
    cpu_set_t before, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&one);
    // Takes the lowest processor already allowed, since processor 0 may not be: from {2, 3} it
    // picks 2.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // EXPECT, not ASSERT: a failure here must still reach the restore below, or later tests on
    // this thread would stay on one processor.
    EXPECT_EQ(platform::UsableCores(), 1u);
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
#endif
}
