// The update window run against the operator server with real files and real packages,
// the host a recording window, message boxes answered through the seam.
#include <filesystem>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "WindowSite.h"
#include "controls/CTransparentStatic2.h"
#include "controls/GdipProgressBar.h"
#include "platform/Process.h"
#include "update/DownloadMessages.h"
#include "windows/UpdateDlg.h"

namespace {

constexpr UINT kExitRequest = WM_USER + 2;

// The start callback's calls, timed from the window's creation.
struct StartCalls {
    // Started by the constructor, so a StartCalls made just before the window measures from about
    // the window's creation.
    QElapsedTimer clock;
    std::vector<qint64> at;
    StartCalls() { clock.start(); }
    // The returned function keeps this object's address, so the StartCalls must outlive the window
    // that holds the callback. The tests declare it before the window for that reason.
    std::function<void()> Callback()
    {
        return [this] { at.push_back(clock.elapsed()); };
    }
};

// Saves a picture only when LAUNCHER_SCREENSHOTS names a folder. A save that fails does not change
// the test's result.
void Shot(QWidget& window, const char* name)
{
    if (qEnvironmentVariableIsSet("LAUNCHER_SCREENSHOTS"))
        window.grab().save(qEnvironmentVariable("LAUNCHER_SCREENSHOTS") + QLatin1Char('/') + QLatin1String(name));
}

QString Tips(UpdateDlg& dlg) { return dlg.Tips()->GetWindowText(); }

// A copy of idle_child at path, running and echoing its input.
class Answering {
public:
    // Copying the program gives the process an executable file at a path the test chooses, so two
    // processes can share a name and still run different files.
    explicit Answering(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QFile::copy(QStringLiteral(LAUNCHER_TEST_PROGRAMS_DIR "/idle_child"), path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        m_process.start(path, {});
        EXPECT_TRUE(m_process.waitForStarted(5000)) << path.toStdString();
    }
    ~Answering()
    {
        // The wait after the kill lets the process end before the QProcess is destroyed, which
        // would otherwise happen with the process still running.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Sends one line and expects the same line back. The loop is needed because a read notice may
    // bring only part of a line; a process that has ended makes the wait fail, and the answer is
    // false.
    bool Answers()
    {
        m_process.write("ping\n");
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(5000))
                return false;
        }
        return m_process.readLine() == "ping\n";
    }
    // Ended by a signal (the event loop may have seen the end already).
    bool Ended()
    {
        // waitForFinished returns false for a process already known to have ended, so the state is
        // asked first. CrashExit tells an end by signal from an ordinary exit.
        return (m_process.state() == QProcess::NotRunning || m_process.waitForFinished(5000)) &&
               m_process.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess m_process;
};

} // namespace

// Client and resources are all in place already, so the run goes from the list straight to the
// start delay with no download phase between.
TEST(UpdateDlg, NothingToUpdateStartsTheGameOneSecondAfterTheListWithoutSpeedText)
{
    WindowSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup_nothing.sh"), "exit 0\n");
    const UpdateFile res = site.Resource(QStringLiteral("a.pak"), "resource a");
    site.env.WriteFile(QStringLiteral("res/a.pak"), "resource a"); // already there
    // Beside the installed client, which the install record names.
    const UpdateFile beside =
        site.Publish(QStringLiteral("r/n.pak"), "resource n", QStringLiteral("%InstallPath%data/n.pak"));
    // The list entry %InstallPath%data/n.pak has to resolve to this file under Game/. If it
    // resolved elsewhere, the file would count as missing and be fetched, and the status text
    // checked below would change.
    site.env.WriteFile(QStringLiteral("Game/data/n.pak"), "resource n");
    site.WriteList(client, {res, beside});
    site.MarkInstalled(client);

    ScriptedMessageBoxes boxes;
    RecordingHost host;
    StartCalls starts;
    UpdateDlg dlg(&host, site.store, site.skin);
    dlg.SetStartCallback(starts.Callback());
    dlg.ShowUpdateWindow();

    // Sized to the picture, centred on the work area.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(dlg.size(), QSize(480, 270));
    // On a work area of 1920 by 1040 at 0, 0 the window would stand at 720, 385: half of 1440 and
    // half of 770.
    EXPECT_EQ(dlg.pos(),
              QPoint(work.left() + (work.width() - 480) / 2, work.top() + (work.height() - 270) / 2));

    qint64 startedAt = -1; // OnStart fills both bars
    ASSERT_TRUE(WaitFor([&] {
        if (startedAt < 0 && dlg.ClientBar()->GetPos() == 100)
            startedAt = starts.clock.elapsed();
        return !starts.at.empty();
    }));
    // The poll notices the full bar a little after it was filled, so a delay of one second can
    // measure as, say, 950 ms. The lower bound of 900 leaves room for that, the upper one for a
    // busy machine.
    EXPECT_GE(starts.at[0] - startedAt, 900);
    EXPECT_LE(starts.at[0] - startedAt, 4000);
    EXPECT_EQ(dlg.ResourcesBar()->GetPos(), 100);
    EXPECT_EQ(Tips(dlg), QStringLiteral("正在检查更新, 请稍候...")) << "no speed text";

    // A second list notice (say, after a repeat) is ignored, even for a list that now
    // wants a client; all-done of other kinds changes nothing.
    site.WriteList(site.Package(QStringLiteral("setup_other.sh"), "exit 0\n"), {});
    // QFile::copy does not overwrite an existing file, so the old list has to be removed first.
    QFile::remove(site.store.GetUpdateListTempPath()); // the window's copy, as a repeat would leave it
    ASSERT_TRUE(QFile::copy(site.www + QStringLiteral("/list.xml"), site.store.GetUpdateListTempPath()));
    DownloadNotice list;
    list.kind = JOB_UPDATE_LIST;
    list.state = JOB_DONE;
    list.url = site.store.GetGameUpdateUrl();
    // The message carries the address of a local notice, so it is sent and handled before the call
    // returns, not posted for later.
    dlg.Run().SendMessage(WM_DOWNLOAD_FINISHED, 0, reinterpret_cast<LPARAM>(&list));
    dlg.Run().PostMessage(WM_DOWNLOAD_ALLDONE, 0, 1);
    dlg.Run().PostMessage(WM_DOWNLOAD_ALLDONE, 2, 1);
    // Longer than the start delay of one second, so a second start set off by these messages would
    // have shown up in the counts below.
    Spin(1500);
    EXPECT_EQ(site.server->Count(QStringLiteral("/pkg/setup_other.sh")), 0);
    EXPECT_FALSE(dlg.Run().HasTimer(UpdateRun::TIMER_SPEED));
    EXPECT_EQ(starts.at.size(), 1u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(host.ExitRequests().empty());
}

TEST(UpdateDlg, ClientPhaseRunsThePackageRecordsTheInstallThenFetchesTheResources)
{
    WindowSite site;
    // The package also unpacks a.pak, so the resource phase, worked out after the run,
    // fetches only b.pak. It is padded so that its download lasts about two seconds. It also
    // spoils the downloaded list, which the window has read once, when it arrived.
    const UpdateFile a = site.Resource(QStringLiteral("a.pak"), "resource a");
    const UpdateFile b = site.Resource(QStringLiteral("b.pak"), QByteArray(300000, 'b'));
    // The script writes a.pak with the very content the list asks for. The 600000 padding bytes
    // stand after exit 0 and are never run; at 300000 bytes a second they account for the two
    // seconds of download.
    const QByteArray lines = "mkdir -p \"" + site.env.Path(QStringLiteral("res")).toUtf8() +
                             "\"\nprintf 'resource a' > \"" + a.savePath.toUtf8() +
                             "\"\nprintf 'not a list' > \"" + site.store.GetUpdateListTempPath().toUtf8() +
                             "\"\nsleep 0.5\nexit 0\n" + QByteArray(600000, '#');
    const UpdateFile client = site.Package(QStringLiteral("setup_client_phase.sh"), lines);
    // Placed beside the new install: the client's folder was not known when the list came.
    const UpdateFile c =
        site.Publish(QStringLiteral("r/c.pak"), "resource c", QStringLiteral("%InstallPath%data/c.pak"));
    site.WriteList(client, {a, b, c});
    site.server->Fault(QStringLiteral("/pkg/setup_client_phase.sh"),
                       QJsonObject{{"fault", "slow"}, {"rate", 300000}});

    ScriptedMessageBoxes boxes;
    RecordingHost host;
    StartCalls starts;
    UpdateDlg dlg(&host, site.store, site.skin);
    dlg.SetStartCallback(starts.Callback());
    dlg.ShowUpdateWindow();

    ASSERT_TRUE(WaitFor([&] { return Tips(dlg).contains(QStringLiteral("当前下载速度")); }));
    EXPECT_TRUE(Tips(dlg).startsWith(QStringLiteral("正在下载微端, 请稍后!    当前下载速度: ")))
        << Tips(dlg).toStdString();
    EXPECT_TRUE(Tips(dlg).contains(QStringLiteral("kb/s,     剩余下载时间: ")));
    // A position strictly between the ends shows that the bar follows a download still under way,
    // which the slowed transfer keeps open long enough to see.
    EXPECT_GT(dlg.ClientBar()->GetPos(), 0);
    EXPECT_LT(dlg.ClientBar()->GetPos(), 100);
    Shot(dlg, "update-client-download.png");

    // This text stands only while the package runs. The script's half-second sleep gives the
    // polling time to catch it.
    ASSERT_TRUE(WaitFor([&] { return Tips(dlg) == QStringLiteral("正在解压游戏客户端!"); }));
    Shot(dlg, "update-unpacking.png");
    ASSERT_TRUE(WaitFor([&] { return !starts.at.empty(); }));
    Shot(dlg, "update-done.png");

    // The closing text of a run that ended with a resource phase. A client install with no
    // resources to fetch ends with a different one, as PackageOutcomes checks.
    EXPECT_EQ(Tips(dlg), QStringLiteral("资源更新完成, 准备启动游戏!"));
    Spin(300);
    EXPECT_EQ(starts.at.size(), 1u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(host.ExitRequests().empty());
}

TEST(UpdateDlg, ResourcesOnlyAndAllDoneOfOtherKindsChangesNothing)
{
    WindowSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup_res_only.sh"), "exit 0\n");
    const UpdateFile a = site.Resource(QStringLiteral("a.pak"), QByteArray(200000, 'a'));
    const UpdateFile b = site.Resource(QStringLiteral("sub/b.pak"), "resource b");
    // The file is there but its content differs from the listed one, so it has to be fetched
    // again. The read further down shows that the new content replaced it.
    site.env.WriteFile(QStringLiteral("res/sub/b.pak"), "outdated");
    site.WriteList(client, {a, b});
    site.MarkInstalled(client);
    // 200000 bytes at 200000 a second hold the phase open for about one second, enough for the two
    // probes of 50 ms each below.
    site.server->Fault(QStringLiteral("/r/a.pak"), QJsonObject{{"fault", "slow"}, {"rate", 200000}});

    ScriptedMessageBoxes boxes;
    RecordingHost host;
    StartCalls starts;
    // ShowUpdateWindow is not called in this test, so the visibility checked below can come only
    // from the run itself.
    UpdateDlg dlg(&host, site.store, site.skin);
    dlg.SetStartCallback(starts.Callback());

    ASSERT_TRUE(WaitFor([&] { return dlg.Run().HasTimer(UpdateRun::TIMER_SPEED); }));
    EXPECT_TRUE(dlg.isVisible()) << "a phase shows the window";
    // An all-done wrongly taken for the end of this phase would show as a stopped speed timer or
    // as a start timer already set, so both are checked after each message.
    for (WPARAM kind : {0, 2}) {
        dlg.Run().PostMessage(WM_DOWNLOAD_ALLDONE, kind, 1);
        Spin(50);
        EXPECT_TRUE(dlg.Run().HasTimer(UpdateRun::TIMER_SPEED)) << kind;
        EXPECT_FALSE(dlg.Run().HasTimer(UpdateRun::TIMER_START_GAME)) << kind;
    }
    ASSERT_TRUE(WaitFor([&] { return !starts.at.empty(); }));
    EXPECT_EQ(ReadAll(a.savePath), QByteArray(200000, 'a'));
    EXPECT_EQ(ReadAll(b.savePath), "resource b");
    EXPECT_EQ(Tips(dlg), QStringLiteral("资源更新完成, 准备启动游戏!"));
    // The install record matches the listed client, so the client phase is skipped and the package
    // is never requested.
    EXPECT_EQ(site.server->Count(QStringLiteral("/pkg/setup_res_only.sh")), 0);
    EXPECT_EQ(site.Recorded().version, QStringLiteral("1.0")) << "the install record is left alone";
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(UpdateDlg, ListThatFailsShowsTheBoxThenAsksTheHostToEnd)
{
    WindowSite site; // no list published: 404
    ScriptedMessageBoxes boxes;
    RecordingHost host;
    StartCalls starts;
    UpdateDlg dlg(&host, site.store, site.skin);
    dlg.SetStartCallback(starts.Callback());

    // The request to end follows the box, so once it is seen the box has already been recorded.
    ASSERT_TRUE(WaitFor([&] { return !host.ExitRequests().empty(); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("下载失败! \nFile: list.xml"));
    EXPECT_EQ(boxes.Boxes()[0].buttons, MbOk);
    // Waits past the start delay of one second, so that a late start or a second request to end
    // would be caught.
    Spin(1500);
    // A failure asks the host with 1, while closing by the user asks with 0, as the test of the
    // keys shows.
    EXPECT_EQ(host.ExitRequests(), std::vector<WPARAM>{1});
    EXPECT_TRUE(starts.at.empty());
}

// A list the reader refuses ends the program at once with the "Error!" box naming it.
TEST(UpdateDlgDeathTest, ListThatCannotBeReadEndsWithTheReadErrorBox)
{
    // The statement runs in a child process, so the site and the window are built inside it. The
    // boxes are printed because EXPECT_EXIT matches its pattern against the child's standard
    // error. The save path /srv/.. is what makes the list unreadable. A list accepted by mistake
    // would run into the wait's end and exit with 3 instead of the expected 0.
    EXPECT_EXIT(
        {
            WindowSite site;
            const UpdateFile client = site.Package(QStringLiteral("setup_unread.sh"), "exit 0\n");
            site.WriteList(client, {site.Publish(QStringLiteral("r/x.pak"), "x", QStringLiteral("/srv/.."))});
            InstallPrintingMessageBoxes();
            RecordingHost host;
            UpdateDlg dlg(&host, site.store, site.skin);
            WaitFor([] { return false; }, 20000);
            std::exit(3); // not reached: the box ends the program
        },
        ::testing::ExitedWithCode(0), "BOX\\[Error!\\]/.*/list\\.xml文件读取错误!\n");
}

TEST(UpdateDlg, FailedResourceWithALateAllDoneDoesNotStartTheGame)
{
    WindowSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup_late.sh"), "exit 0\n");
    UpdateFile missing = site.Resource(QStringLiteral("gone.pak"), "x");
    // Removed from the server after it was published, so the list still names the file but its
    // download fails.
    QFile::remove(site.www + QStringLiteral("/r/gone.pak"));
    const UpdateFile slow = site.Resource(QStringLiteral("slow.pak"), QByteArray(150000, 's'));
    site.WriteList(client, {missing, slow});
    site.MarkInstalled(client);
    // 150000 bytes at 150000 a second take about one second, so this file is still on its way when
    // the missing one fails.
    site.server->Fault(QStringLiteral("/r/slow.pak"), QJsonObject{{"fault", "slow"}, {"rate", 150000}});

    // Like a real box, this one keeps the window's messages flowing while it is shown: the
    // other file ends meanwhile and its all-done arrives.
    RecordingHost host;
    StartCalls starts;
    std::vector<QString> texts;
    MessageBoxPresenter previous =
        SetMessageBoxPresenter([&](const QString& text, const QString&, MessageBoxButtons) {
            texts.push_back(text);
            // Three seconds outlast the slow file's transfer of about one, so its end and the
            // all-done message are handled inside this call, while the window is still waiting for
            // the box's answer.
            Spin(3000);
            return int(IdOk);
        });
    {
        // The window lives in an inner scope so that it is gone before the presenter, whose
        // function refers to locals of this test, is replaced.
        UpdateDlg dlg(&host, site.store, site.skin);
        dlg.SetStartCallback(starts.Callback());
        ASSERT_TRUE(WaitFor([&] { return !host.ExitRequests().empty(); }));
        EXPECT_EQ(ReadAll(slow.savePath), QByteArray(150000, 's'))
            << "the other file ended while the box showed";
        // Waits past the one-second start delay, so a start timer set by the late all-done would
        // have fired by now.
        Spin(1500);
    }
    SetMessageBoxPresenter(previous);
    EXPECT_EQ(texts, std::vector<QString>{QStringLiteral("下载失败! \nFile: gone.pak")});
    EXPECT_EQ(host.ExitRequests(), std::vector<WPARAM>{1});
    EXPECT_TRUE(starts.at.empty());
}

// The client package's run, for packages that succeed and packages that must not count.
TEST(UpdateDlg, PackageOutcomes)
{
    // One row for each package. A false digestRight makes the list name another digest, and
    // installed picks the set of expectations, with caption and text read only when it is false.
    // exeLeft is kept apart from installed because a package that exits with 3 leaves the
    // executable in place and still counts as failed.
    struct Case {
        const char* what;
        const char* name;
        QByteArray lines;
        const char* folder;
        bool digestRight;
        bool installed;
        bool exeLeft; // the game executable is there afterwards
        const char* caption;
        const char* text; // %1: the package's path
    } cases[] = {
        {"exits at once", "setup_quick.sh", "exit 0\n", "Game/", true, true, true, "", ""},
        {"under a folder with a blank", "setup_blank.sh", "exit 0\n", "Game Folder/", true, true, true, "", ""},
        {"leaves the unpacking to a second process", "setup_second.sh",
         "rm -f \"$here/game.bin\"\n(sleep 1.5; printf 'game executable' > \"$here/game.bin\") &\nexit 0\n",
         "Game/", true, true, true, "", ""},
        {"exits with status 3", "setup_three.sh", "exit 3\n", "Game/", true, false, true, "Error",
         "解压失败! 错误代码: 3"},
        {"exits 0 without the game executable", "setup_none.sh", "rm -f \"$here/game.bin\"\nexit 0\n", "Game/",
         true, false, false, "Error", "解压失败! 错误代码: 0"},
        {"digest differs", "setup_digest.sh", "exit 0\n", "Game/", false, false, false, "Error",
         "下载失败! \nFile: setup_digest.sh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowSite site;
        UpdateFile client = site.Package(QString::fromLatin1(c.name), c.lines, QString::fromLatin1(c.folder));
        // Changed before the list is written, so the list carries the wrong digest while the
        // package on the server stays as it was.
        if (!c.digestRight)
            client.md5 = Md5Of("some other package");
        site.WriteList(client, {});
        ScriptedMessageBoxes boxes;
        RecordingHost host;
        StartCalls starts;
        const QString exe = site.env.Path(QString::fromLatin1(c.folder) + QStringLiteral("game.bin"));
        bool exeAtStart = false;
        UpdateDlg dlg(&host, site.store, site.skin);
        // The executable is looked for inside the callback, at the moment of the start. In the row
        // with a second process the package exits at once and the file appears about 1.5 seconds
        // later, so a start made right after the exit would store false here. The recording
        // function is captured by value, yet still writes to starts.
        dlg.SetStartCallback([&, record = starts.Callback()] {
            exeAtStart = QFile::exists(exe);
            record();
        });
        // Either outcome ends the wait, so a run that goes the wrong way fails on the checks
        // below, which say more than a time-out would.
        ASSERT_TRUE(WaitFor([&] { return !starts.at.empty() || !host.ExitRequests().empty(); }));
        Spin(1300); // a second start would come now
        const UpdateSite::Record record = site.Recorded();
        if (c.installed) {
            EXPECT_EQ(starts.at.size(), 1u);
            EXPECT_TRUE(exeAtStart) << "the game is started only once it is there";
            // With no resources in the list, the run ends on this text and not on the one for a
            // finished resource phase.
            EXPECT_EQ(Tips(dlg), QStringLiteral("立即启动游戏!"));
            EXPECT_EQ(record.installPath, exe);
            EXPECT_EQ(record.md5, client.md5);
            EXPECT_TRUE(boxes.Boxes().empty());
            EXPECT_TRUE(host.ExitRequests().empty());
        } else {
            EXPECT_TRUE(starts.at.empty());
            EXPECT_EQ(record.installPath, QStringLiteral("0")) << "nothing recorded";
            EXPECT_EQ(record.version, QStringLiteral("0"));
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].caption, QString::fromUtf8(c.caption));
            EXPECT_EQ(boxes.Boxes()[0].text, QString::fromUtf8(c.text));
            EXPECT_EQ(host.ExitRequests(), std::vector<WPARAM>{1});
        }
        // Rows that only exit still leave the executable behind, so its presence shows that the
        // package ran. In the digest row it is absent because the package was downloaded but not
        // started.
        EXPECT_EQ(QFile::exists(exe), c.exeLeft) << "a package is run only when its digest is right";
    }
}

TEST(UpdateDlg, PackageThatCannotStartEndsTheRun)
{
    WindowSite site;
    // The content has neither a script's first line nor a program header, so starting it is
    // expected to fail. The length of 17 counts the two leading bytes, 14 characters of text and
    // the closing null.
    const QByteArray garbage("\x01\x02 not a program", 17);
    // The digest matches the content, so the run gets past the download check and fails only at
    // the start. The save path names a folder, and the path expected in the box shows the file
    // name from the address added to it.
    const UpdateFile client =
        site.Publish(QStringLiteral("pkg/setup_broken.exe"), garbage, site.env.Path(QStringLiteral("Game/")));
    site.WriteList(client, {});
    ScriptedMessageBoxes boxes;
    RecordingHost host;
    UpdateDlg dlg(&host, site.store, site.skin);
    ASSERT_TRUE(WaitFor([&] { return !host.ExitRequests().empty(); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, QStringLiteral("Error!"));
    // Only the beginning is compared, because the error code at the end comes from the system.
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("启动进程失败! 进程名称: ") +
                                                 site.env.Path(QStringLiteral("Game/setup_broken.exe")) +
                                                 QStringLiteral(" 错误代码: ")))
        << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(host.ExitRequests(), std::vector<WPARAM>{1});
    EXPECT_EQ(site.Recorded().installPath, QStringLiteral("0"));
}

TEST(UpdateDlg, PhaseLargerThanTheFreeSpaceIsRefusedBeforeItStarts)
{
    WindowSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup_space.sh"), "exit 0\n");
    UpdateFile huge = site.Resource(QStringLiteral("huge.pak"), "small on the server");
    // Only the listed size is huge, as the check works from the list. The box gives it in MiB: 2
    // to the 60th bytes divided by 2 to the 20th is 2 to the 40th, or 1099511627776. The free
    // space that follows differs between machines, so the text is compared only up to there.
    huge.size = std::int64_t(1) << 60; // listed far beyond any partition
    site.WriteList(client, {huge});
    site.MarkInstalled(client);
    ScriptedMessageBoxes boxes;
    RecordingHost host;
    UpdateDlg dlg(&host, site.store, site.skin);
    ASSERT_TRUE(WaitFor([&] { return !host.ExitRequests().empty(); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(
        boxes.Boxes()[0].text.startsWith(QStringLiteral("磁盘空间不足! 需要: 1099511627776.0 MiB, 可用: ")))
        << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(host.ExitRequests(), std::vector<WPARAM>{1});
    Spin(300);
    // No request for the file reached the server, so the refusal came before the download and not
    // from its failure.
    EXPECT_EQ(site.server->Count(QStringLiteral("/r/huge.pak")), 0);
}

TEST(UpdateDlg, EscAltF4AndTheCloseCommandAskTheHostAndEnterDoesNothing)
{
    WindowSite site; // the list fails later; the keys come first
    ScriptedMessageBoxes boxes;
    RecordingHost host;
    UpdateDlg dlg(&host, site.store, site.skin);
    dlg.ShowUpdateWindow();
    // The native window must exist before windowHandle() can be used further down, and the keys
    // are sent to a window that is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    // In an ordinary dialog Enter would press the default button and could close it, so both Enter
    // keys are tried.
    QTest::keyClick(&dlg, Qt::Key_Return);
    QTest::keyClick(&dlg, Qt::Key_Enter);
    Spin(50);
    EXPECT_TRUE(host.ExitRequests().empty());
    EXPECT_TRUE(dlg.isVisible());

    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_F4, Qt::AltModifier);
    dlg.windowHandle()->close(); // the window system's close command
    Spin(50);
    // One request for each of Escape, Alt+F4 and the close command, all with 0, which tells a
    // user's wish to leave from a failure's 1.
    EXPECT_EQ(host.ExitRequests(), (std::vector<WPARAM>{0, 0, 0}));
    EXPECT_TRUE(dlg.isVisible()) << "the host decides";

    // Dragged by any point of the picture.
    const QPoint before = dlg.pos();
    QTest::mousePress(&dlg, Qt::LeftButton, {}, QPoint(100, 100));
    // Built by hand so that it says the left button is held: in a move event the changed button is
    // NoButton and the held ones are given separately.
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 125), dlg.mapToGlobal(QPointF(140, 125)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &move);
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, QPoint(140, 125));
    // The pointer went from 100, 100 to 140, 125 inside the window, so the window must have moved
    // by 40 and 25.
    EXPECT_EQ(dlg.pos(), before + QPoint(40, 25));
}

TEST(UpdateDlg, ShutdownWhileThePackageRunsEndsItAndRecordsNothing)
{
    WindowSite site;
    // It has started a process of its own, as self-extractors do.
    const UpdateFile client =
        site.Package(QStringLiteral("setup_shutdown.sh"), "sleep 30 &\necho $! > \"$here/child.pid\"\nsleep 30\n");
    site.WriteList(client, {});
    ScriptedMessageBoxes boxes;
    RecordingHost host;
    StartCalls starts;
    UpdateDlg dlg(&host, site.store, site.skin);
    dlg.SetStartCallback(starts.Callback());
    dlg.ShowUpdateWindow();
    ASSERT_TRUE(WaitFor([&] { return Tips(dlg) == QStringLiteral("正在解压游戏客户端!"); }));
    const QString pidFile = site.env.Path(QStringLiteral("Game/child.pid"));
    // The shell creates the file before echo writes to it, so its existence is not enough. The
    // line's end shows that the whole process number is there to read.
    ASSERT_TRUE(WaitFor([&] { return ReadAll(pidFile).endsWith('\n'); })) << "the package runs";
    const qint64 child = ReadAll(pidFile).trimmed().toLongLong();
    // Without this check, a child that had never run would pass the last expectation of the test.
    ASSERT_TRUE(ProcessRuns(child));

    dlg.Shutdown();
    ASSERT_TRUE(WaitFor([&] { return !dlg.isVisible(); }, 5000));
    // Covers the start delay of one second, so a start or a failure box brought on by the
    // package's forced end would be seen.
    Spin(1500);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(starts.at.empty());
    EXPECT_EQ(site.Recorded().installPath, QStringLiteral("0"));
    EXPECT_TRUE(platform::FindProcesses([](const std::u16string& name) {
                    return name == u"setup_shutdown.sh";
                }).empty())
        << "the package was ended";
    // The child is a sleep process, which the search by the package's name cannot find, so it is
    // followed by its process number.
    EXPECT_TRUE(WaitForProcessEnd(child)) << "and the process it started with it";
}

// Ending the package's processes ends only what runs the package's own saved file: a
// program of the player that merely has the same name goes on, and so does the launcher
// when the package is named like it.
TEST(UpdateDlg, OnlyProcessesRunningThePackagesOwnFileAreEnded)
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The second name is that of the running test program, which stands in the launcher's place
    // here. Ending processes by name alone would end the test itself in that round.
    for (const QString& name : {QStringLiteral("setup"), self}) {
        SCOPED_TRACE(name.toStdString());
        UpdateSite site;
        const UpdateFile client =
            site.Publish(QStringLiteral("pkg/") + name, "not fetched", site.env.Path(QStringLiteral("Game/")));
        site.WriteList(client, {});
        // The client counts as installed, so its package is neither fetched nor run. The leftover
        // process must be ended all the same.
        site.MarkInstalled(client);
        // The package's saved file still running from an earlier run, and an unrelated
        // program of the same name in another folder.
        Answering ours(site.env.Path(QStringLiteral("Game/") + name));
        Answering theirs(site.env.Path(QStringLiteral("bin/") + name));
        // Both have to be answering beforehand, or the checks below would prove nothing about who
        // ended them.
        ASSERT_TRUE(ours.Answers() && theirs.Answers());

        ScriptedMessageBoxes boxes;
        RecordingHost host;
        StartCalls starts;
        UpdateDlg dlg(&host, site.store, SkinConfig());
        dlg.SetStartCallback(starts.Callback());
        ASSERT_TRUE(WaitFor([&] { return !starts.at.empty(); })) << "the list arrived";
        EXPECT_TRUE(ours.Ended());
        EXPECT_TRUE(theirs.Answers());
        dlg.Shutdown();
        // Asked once more because shutting down also ends the package's processes, and must leave
        // this one alone as well.
        EXPECT_TRUE(theirs.Answers());
    }
}

TEST(UpdateDlg, ShutdownWhileTheFailureBoxShows)
{
    WindowSite site; // the list fails
    RecordingHost host;
    // Held by pointer because the presenter has to be in place before the window is created, while
    // its function needs to reach that window.
    std::unique_ptr<UpdateDlg> dlg;
    // The host ends the launcher (its tray menu, say) while the failure box is up.
    MessageBoxPresenter previous =
        SetMessageBoxPresenter([&](const QString&, const QString&, MessageBoxButtons) {
            // Shutdown is called while the window is still inside its own call for the box. The
            // spin lets the shutdown go on before that call returns, so the code after the box
            // runs in a window already shutting down.
            dlg->Shutdown();
            Spin(300);
            return int(IdOk);
        });
    dlg = std::make_unique<UpdateDlg>(&host, site.store, site.skin);
    dlg->ShowUpdateWindow();
    ASSERT_TRUE(WaitFor([&] { return !host.ExitRequests().empty(); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return !dlg->isVisible(); }, 5000));
    // The window goes before the presenter is put back, as its function uses the window through
    // this pointer.
    dlg.reset();
    SetMessageBoxPresenter(previous);
    // The failure still asks the host once, and the shutdown in the middle adds no second request.
    EXPECT_EQ(host.ExitRequests(), std::vector<WPARAM>{1});
}

// A long check of the installed files (a large file the record does not know): the window
// shows, the resources bar follows the bytes hashed, the status line tells the check's
// speed and time left; the window's thread stays responsive; closing ends the check.
TEST(UpdateDlg, LongCheckShowsItsProgressAndShutdownEndsIt)
{
    WindowSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup_check.sh"), "exit 0\n");
    // A sparse file of 8 GiB takes hardly any disk space, yet all its bytes must be read and
    // hashed, which keeps the check going long enough to watch.
    const UpdateFile big = site.InstalledSparseResource(QStringLiteral("big.pak"), 8LL * 1024 * 1024 * 1024);
    site.WriteList(client, {big});
    site.MarkInstalled(client);

    ScriptedMessageBoxes boxes;
    RecordingHost host;
    StartCalls starts;
    UpdateDlg dlg(&host, site.store, site.skin);
    dlg.SetStartCallback(starts.Callback());
    dlg.ShowUpdateWindow();
    ASSERT_TRUE(WaitFor([&] { return Tips(dlg).startsWith(QStringLiteral("正在校验游戏文件, 请稍后!")); }, 20000));
    // Waits for both signs of progress: a bar that has left zero and a time left given in minutes,
    // which the status line may not have at first.
    ASSERT_TRUE(WaitFor([&] { return dlg.ResourcesBar()->GetPos() > 0 && Tips(dlg).contains(QStringLiteral("分")); }, 20000));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(Tips(dlg).contains(QStringLiteral("当前校验速度: "))) << Tips(dlg).toStdString();
    const int first = dlg.ResourcesBar()->GetPos();
    // The window's thread answers while the files are hashed.
    qint64 worst = 0;
    // Each round posts a call with no delay and times how long it takes to run, and the longest of
    // the twenty is kept. If hashing held this thread for 300 ms, one round would measure about
    // that and break the limit of 200.
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        bool ran = false;
        QTimer::singleShot(0, &dlg, [&] { ran = true; });
        while (!ran)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        worst = std::max(worst, timer.elapsed());
        QTest::qWait(20);
    }
    EXPECT_LT(worst, 200) << "ms for a posted call while hashing";
    // With the full bar at 100, one step stands for about 82 MiB of the 8 GiB, so a higher
    // position means that much more was hashed.
    ASSERT_TRUE(WaitFor([&] { return dlg.ResourcesBar()->GetPos() > first; }, 20000)) << "the bar moves";
    Shot(dlg, "update-checking.png");

    dlg.Shutdown();
    // The short limit is the point here: a shutdown that waited for the rest of the file to be
    // hashed would be likely to miss it.
    ASSERT_TRUE(WaitFor([&] { return !dlg.isVisible(); }, 2000));
    Spin(500);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(starts.at.empty());
    // A check cut short must not be taken for a file that differs, which would have set off its
    // download.
    EXPECT_EQ(site.server->Count(QStringLiteral("/r/big.pak")), 0);
}
