#include <gtest/gtest.h>

#include "support/TestEnv.h"
#include "util/FatalError.h"


// The box comes first, then the normal exit with code 0: exit handlers still run.
TEST(FatalErrorDeathTest, ShowsTheErrorBoxThenExitsNormallyWithZero)
{
    EXPECT_EXIT(
        {
            InstallPrintingMessageBoxes();
            std::atexit([] { std::fprintf(stderr, "exit handler ran\n"); });
            FatalError(QString::fromUtf8("/d/config.xml文件读取错误!"));
        },
        ::testing::ExitedWithCode(0), "BOX\\[Error!\\]/d/config.xml文件读取错误!\nexit handler ran");
}
