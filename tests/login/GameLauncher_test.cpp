/*
 * Starts real child processes through GameLauncher and checks the working folder and argument list
 * they receive, how many of them start, and what the user sees when the executable is missing. The
 * program launched as the game is a recorder that writes its folder and arguments to a file named
 * by an environment variable. The fixture sets that variable, installs copies of the recorder,
 * then polls and parses the file, so a test installs, launches and only then reads the records.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/AppDatas.h"
#include "login/GameLauncher.h"
#include "platform/Process.h"
#include "support/TestEnv.h"

namespace {

// args[0] is the path the program was started with, so the first real parameter is args[1].
struct Record {
    QString folder;
    QStringList args;
};

// Games started by the launcher are argv_recorder copies; each run appends one record.
class GameLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_records = m_env.Path(QStringLiteral("records"));
        // The started game inherits this from the test's environment, so it must be set before any
        // launch.
        m_env.SetEnv("ARGV_RECORDER_OUT", m_records);
    }

    QString InstallGame(const QString& relative)
    {
        const QString path = m_env.Path(relative);
        // QFile::copy creates no folders, so the parent has to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QFile::copy(QStringLiteral(LAUNCHER_TEST_PROGRAMS_DIR "/argv_recorder"), path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // Waits until `count` records are there; the game runs on its own, nothing waits for it.
    std::vector<Record> WaitForRecords(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<Record> records;
        while (std::chrono::steady_clock::now() < deadline) {
            // Every round rereads the whole file, so records kept from the last round would be
            // counted twice.
            records.clear();
            const QList<QByteArray> raw = ReadAll(m_records).split('\x1e');
            // Each record ends with \x1e, so the last piece of the split is either empty or a
            // record still being written, and is skipped: "A\x1eB\x1e" gives three pieces, of
            // which two are read.
            for (qsizetype i = 0; i + 1 < raw.size(); ++i) {
                QList<QByteArray> fields = raw[i].split('\0');
                // Fields end with \0 too, so the split leaves one empty piece at the end.
                // "/g\0game\0x\0" becomes folder "/g" and args "game", "x"; an empty argument in
                // between would be kept.
                fields.removeLast();
                Record r;
                r.folder = QString::fromUtf8(fields.takeFirst());
                for (const QByteArray& f : fields)
                    r.args << QString::fromUtf8(f);
                records.push_back(r);
            }
            if (records.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // After the ten seconds this may hold fewer than `count` records, so callers assert the
        // size before indexing.
        return records;
    }

    IsolatedEnv m_env;
    QString m_records;
};

} // namespace

TEST_F(GameLaunch, StartsDirectlyInItsFolderWithTheParametersAsOneArgument)
{
    const QString game = InstallGame(QStringLiteral("My Games/Game One/game"));
    AppDatas store;
    store.SetInstallPath(game);
    store.SetParam(QStringLiteral("LauncherFilePath"), QStringLiteral("/L/launcher"));
    store.SetParam(QStringLiteral("Platform"), QStringLiteral("web"));
    store.SetParam(QStringLiteral("LoadFullPack"), QStringLiteral("true"));
    // A shell would expand or split on these characters; they must reach the game unchanged.
    store.SetParam(QStringLiteral("Account"), QStringLiteral("a&b | \"q\" $(touch x) `y` *"));
    store.SetParam(QStringLiteral("account"), QStringLiteral("small"));
    int closes = 0;
    GameLauncher launcher(store, [&] { ++closes; });

    launcher.OnStartGame();

    EXPECT_EQ(closes, 1);
    const auto records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].folder, m_env.Path(QStringLiteral("My Games/Game One")));
    // Keys differing only in case stay separate, and capitals sort first, so "Platform" precedes
    // "account". Each pair ends with a semicolon, the last included.
    EXPECT_EQ(records[0].args,
              QStringList({game, QStringLiteral("Account=a&b | \"q\" $(touch x) `y` *;LauncherFilePath=/L/launcher;"
                                                "LoadFullPack=true;Platform=web;account=small;")}));
}

TEST_F(GameLaunch, EmptyParametersGiveNoArgument)
{
    const QString game = InstallGame(QStringLiteral("g/game"));
    AppDatas store;
    GameLauncher launcher(store, nullptr);
    launcher.Launch(game, QString());
    const auto records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].args, QStringList({game}));
}

TEST_F(GameLaunch, PathWithoutFolderRunsInTheLaunchersFolder)
{
    InstallGame(QStringLiteral("here/game"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_env.Path(QStringLiteral("here"))));
    AppDatas store;
    GameLauncher launcher(store, nullptr);
    launcher.Launch(QStringLiteral("game"), QStringLiteral("x"));
    // Restored before the assertions, since a failing ASSERT leaves the test at once and later
    // tests would run in the wrong folder.
    QDir::setCurrent(previous);
    const auto records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].folder, m_env.Path(QStringLiteral("here")));
    EXPECT_EQ(records[0].args.value(1), QStringLiteral("x"));
}

TEST_F(GameLaunch, MissingExecutableIsReportedAndTheLauncherStillCloses)
{
    ScriptedMessageBoxes boxes;
    AppDatas store;
    store.SetInstallPath(m_env.Path(QStringLiteral("not installed/game")));
    int closes = 0;
    GameLauncher launcher(store, [&] { ++closes; });

    launcher.OnStartGame();

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("游戏exe不存在! Path: ") + store.GetInstallPath());
    EXPECT_EQ(boxes.Boxes()[0].caption, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    EXPECT_EQ(boxes.Boxes()[0].buttons, MbOk);
    EXPECT_EQ(closes, 1);
}

TEST_F(GameLaunch, SecondLaunchStartsNothing)
{
    const QString game = InstallGame(QStringLiteral("g/game"));
    AppDatas store;
    GameLauncher launcher(store, nullptr);
    launcher.Launch(game, QStringLiteral("first"));
    launcher.Launch(game, QStringLiteral("second"));
    // A marker started after both calls: once its record is in, a second game would be too.
    ASSERT_TRUE(platform::StartProcess(game.toStdU16String(), u"marker", u""));
    const auto records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    QStringList seen;
    for (const Record& r : records)
        seen << r.args.value(1);
    // The two processes may write their records in either order.
    seen.sort();
    EXPECT_EQ(seen, QStringList({QStringLiteral("first"), QStringLiteral("marker")}));
}
