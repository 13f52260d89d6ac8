// Test entry point: the Qt application object lives for the whole run, as in the launcher.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#ifdef LAUNCHER_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

namespace {

bool g_testsEnded = false;

// A test that ends the whole program (FatalError exits with 0) would otherwise pass
// unseen: an exit before the tests have ended fails the program. Death-test children
// exit on purpose and are left alone.
void FailAnEarlyExit()
{
    if (!g_testsEnded) {
        std::fputs("test program exited before its tests ended\n", stderr);
        std::_Exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i)
        deathTestChild = deathTestChild || std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0;
    if (!deathTestChild)
        std::atexit(FailAnEarlyExit);
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // windows under test need no display
    TestApp app(argc, argv);
    const int result = RUN_ALL_TESTS();
    g_testsEnded = true;
    return result;
}
