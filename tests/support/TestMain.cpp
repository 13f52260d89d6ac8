// Test entry point: the Qt application object lives for the whole run, as in the launcher.
#include <gtest/gtest.h>

#ifdef LAUNCHER_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // windows under test need no display
    TestApp app(argc, argv);
    return RUN_ALL_TESTS();
}
