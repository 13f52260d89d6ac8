// The downloaded list read once: parsed from the bytes read, with the outcome the file
// reader gives for the same file.
#include <gtest/gtest.h>

#include <QFile>

#include "app/AppDatas.h"
#include "support/TestEnv.h"
#include "update/DownloadedList.h"

namespace {

QByteArray ListNaming(const char* package)
{
    return QByteArray(R"(<root><config url="http://h/" ver="1" addtionalParams=""/><client><res file=")") + package +
           R"(" size="1" md5="m" savePath="/x/"/></client></root>)";
}

} // namespace

TEST(DownloadedList, GivesWhatTheFileReaderGivesForTheSameFile)
{
    IsolatedEnv env;
    AppDatas store;
    const QString big = env.Path(QStringLiteral("big.xml"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kMaxUpdateListBytes + 1)); // sparse: nothing is written
    }
    struct Case {
        const char* what;
        QString path;
        bool error;
    } cases[] = {
        {"no path", QString(), false},
        {"no file", env.Path(QStringLiteral("none.xml")), false},
        {"a folder", env.Root(), false},
        {"a list", env.WriteFile(QStringLiteral("good.xml"), ListNaming("setup.exe")), false},
        {"not XML", env.WriteFile(QStringLiteral("bad.xml"), "<root><config"), true},
        {"a save path climbing out",
         env.WriteFile(QStringLiteral("out.xml"), QByteArray(ListNaming("setup.exe")).replace("/x/", "/x/../y/")), true},
        {"longer than a list may be", big, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadOutcome<UpdateList> fromFile = ReadUpdateList(c.path, false, store);
        const ReadOutcome<UpdateList> fromBytes = ParseDownloadedList(ReadDownloadedList(c.path), false, store);
        EXPECT_EQ(fromBytes.error.has_value(), c.error);
        ASSERT_EQ(fromBytes.error.has_value(), fromFile.error.has_value());
        if (fromBytes.error) {
            EXPECT_EQ(fromBytes.error->file, c.path);
            EXPECT_EQ(fromBytes.error->BoxText(), fromFile.error->BoxText());
        }
        EXPECT_EQ(fromBytes.value.client.file, fromFile.value.client.file);
        EXPECT_EQ(fromBytes.value.client.savePath, fromFile.value.client.savePath);
    }
}

// The list that was read (and had its signature checked) is the one used, whatever lands
// in the file afterwards.
TEST(DownloadedList, IsParsedFromTheBytesRead)
{
    IsolatedEnv env;
    AppDatas store;
    const QString path = env.WriteFile(QStringLiteral("list.xml"), ListNaming("checked.exe"));
    const DownloadedList read = ReadDownloadedList(path);
    env.WriteFile(QStringLiteral("list.xml"), ListNaming("swapped.exe"));
    const ReadOutcome<UpdateList> list = ParseDownloadedList(read, false, store);
    ASSERT_FALSE(list.error);
    EXPECT_EQ(list.value.client.file, QStringLiteral("checked.exe"));
}
