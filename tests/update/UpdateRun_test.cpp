// The update's sequence, conducted by UpdateRun without a window, against the operator
// server with real files and real packages (shell scripts standing in for self-extractors).
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QRegularExpression>

#include "platform/Process.h"
#include "support/UpdateSite.h"
#include "update/ChunkCutter.h"
#include "update/ChunkIndex.h"
#include "update/DownloadMessages.h"
#include "update/FileChunks.h"
#include "update/FileDigests.h"
#include "update/UpdateRun.h"
#include "util/Ed25519Key.h"

namespace {

using State = UpdateRun::State;

// The view: every event the run gives, with the run's state at that moment.
struct RecordedView {
    struct Seen {
        UpdateViewEvent event;
        State state;
    };
    std::vector<Seen> seen;
    UpdateRun* run = nullptr;

    UpdateRun::View View()
    {
        return [this](const UpdateViewEvent& e) { seen.push_back({e, run->GetState()}); };
    }
    int Count(UpdateViewEvent::What what) const
    {
        int n = 0;
        for (const Seen& s : seen)
            n += s.event.what == what;
        return n;
    }
    std::vector<UpdateViewEvent> Of(UpdateViewEvent::What what) const
    {
        std::vector<UpdateViewEvent> out;
        for (const Seen& s : seen) {
            if (s.event.what == what)
                out.push_back(s.event);
        }
        return out;
    }
    // The states the run went through, each once, in order.
    std::vector<State> States() const
    {
        std::vector<State> out;
        for (const Seen& s : seen) {
            if (out.empty() || out.back() != s.state)
                out.push_back(s.state);
        }
        return out;
    }
    bool Ended() const
    {
        return Count(UpdateViewEvent::StartGame) > 0 || Count(UpdateViewEvent::Failure) > 0 ||
               Count(UpdateViewEvent::ReadFailure) > 0;
    }
};

// A run of the site's list with its view.
struct Conducted {
    explicit Conducted(UpdateSite& site) : run(site.store, view.View()) { view.run = &run; }
    RecordedView view;
    UpdateRun run;
};

bool PackageRunning(const char16_t* name)
{
    return !platform::FindProcesses([&](const std::u16string& n) { return n == name; }).empty();
}

} // namespace

TEST(UpdateRun, FreshInstallFetchesThePackageRunsItRecordsTheInstallThenFetchesTheResources)
{
    UpdateSite site;
    // The package also unpacks a.pak, so the resource phase, worked out after the run,
    // fetches only b.pak; c.pak lies beside the new install, not known when the list came.
    const UpdateFile a = site.Resource(QStringLiteral("a.pak"), "resource a");
    const UpdateFile b = site.Resource(QStringLiteral("b.pak"), QByteArray(300000, 'b'));
    const QByteArray lines = "mkdir -p \"" + site.env.Path(QStringLiteral("res")).toUtf8() +
                             "\"\nprintf 'resource a' > \"" + a.savePath.toUtf8() + "\"\nexit 0\n";
    const UpdateFile client = site.Package(QStringLiteral("setup_fresh.sh"), lines);
    const UpdateFile c =
        site.Publish(QStringLiteral("r/c.pak"), "resource c", QStringLiteral("%InstallPath%data/c.pak"));
    site.WriteList(client, {a, b, c});

    Conducted r(site);
    ASSERT_TRUE(WaitFor([&] { return r.view.Ended(); }, 60000));
    ASSERT_EQ(r.view.Count(UpdateViewEvent::Failure), 0) << r.view.Of(UpdateViewEvent::Failure)[0].text.toStdString();
    EXPECT_EQ(r.view.States(),
              (std::vector<State>{State::Client, State::PackageRun, State::Resources, State::Starting, State::Done}));
    EXPECT_EQ(r.view.Count(UpdateViewEvent::StartGame), 1);
    EXPECT_EQ(r.view.Count(UpdateViewEvent::Shown), 2) << "each download phase shows the window";
    // Both workers may each find the phase ended and report it: a text may come twice.
    std::vector<QString> texts;
    for (const UpdateViewEvent& e : r.view.Of(UpdateViewEvent::Status)) {
        if (!e.text.contains(QStringLiteral("当前下载速度")) && (texts.empty() || texts.back() != e.text))
            texts.push_back(e.text);
    }
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("正在解压游戏客户端!"), QStringLiteral("解压完成!"),
                                           QStringLiteral("资源更新完成, 准备启动游戏!")}));
    EXPECT_GT(r.view.Count(UpdateViewEvent::ClientBar), 0);

    const UpdateSite::Record record = site.Recorded();
    EXPECT_EQ(record.installPath, site.env.Path(QStringLiteral("Game/game.bin")));
    EXPECT_EQ(record.version, QStringLiteral("2.0.1"));
    EXPECT_EQ(record.md5, client.md5);
    EXPECT_EQ(ReadAll(record.installPath), "game executable");
    EXPECT_EQ(site.server->Count(QStringLiteral("/r/a.pak")), 0) << "unpacked by the package";
    EXPECT_EQ(site.server->Count(QStringLiteral("/r/b.pak")), 1);
    EXPECT_EQ(ReadAll(b.savePath), QByteArray(300000, 'b'));
    EXPECT_EQ(ReadAll(site.env.Path(QStringLiteral("Game/data/c.pak"))), "resource c");
    EXPECT_FALSE(QFile::exists(QStringLiteral("data/c.pak"))) << "nothing beside the current folder";
    EXPECT_EQ(site.store.GetParam(QStringLiteral("server")), QStringLiteral("7")) << "the list's parameters merged";
}

TEST(UpdateRun, NothingToUpdateGoesFromTheListToTheGame)
{
    UpdateSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup_nothing.sh"), "exit 0\n");
    const UpdateFile res = site.Resource(QStringLiteral("a.pak"), "resource a");
    site.env.WriteFile(QStringLiteral("res/a.pak"), "resource a");
    site.WriteList(client, {res});
    site.MarkInstalled(client);

    Conducted r(site);
    ASSERT_TRUE(WaitFor([&] { return r.view.Ended(); }));
    EXPECT_EQ(r.view.States(), (std::vector<State>{State::Starting, State::Done}));
    EXPECT_EQ(r.view.Count(UpdateViewEvent::StartGame), 1);
    EXPECT_EQ(r.view.Count(UpdateViewEvent::Status), 0) << "no speed text";
    EXPECT_EQ(r.view.Count(UpdateViewEvent::Shown), 0);
    EXPECT_EQ(site.server->Count(QStringLiteral("/pkg/setup_nothing.sh")), 0);
    EXPECT_EQ(site.server->Count(QStringLiteral("/r/a.pak")), 0);
    EXPECT_EQ(site.Recorded().version, QStringLiteral("1.0")) << "the install record is left alone";
}

// The player's --max-rate holds the run's downloads, and the speed shown is the capped one.
TEST(UpdateRun, TheRateCapHoldsTheDownloadsAndTheSpeedShown)
{
    UpdateSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup_capped.sh"), "exit 0\n");
    const QByteArray content(3 << 19, 'r'); // 1.5 MiB
    const UpdateFile res = site.Resource(QStringLiteral("capped.pak"), content);
    site.WriteList(client, {res});
    site.MarkInstalled(client);
    const qint64 rate = 512 * 1024;
    LauncherOptions options;
    options.m_nMaxRate = rate;
    site.store.SetOptions(options);

    QElapsedTimer elapsed;
    elapsed.start();
    Conducted r(site);
    ASSERT_TRUE(WaitFor([&] { return r.view.Ended(); }, 60000));
    const double seconds = elapsed.elapsed() / 1000.0;
    ASSERT_EQ(r.view.Count(UpdateViewEvent::StartGame), 1);
    EXPECT_EQ(ReadAll(res.savePath), content);
    EXPECT_GE(seconds, static_cast<double>(content.size()) / rate - 0.2) << "not capped";
    static const QRegularExpression kSpeed(QStringLiteral("当前下载速度: (\\d+)kb/s"));
    int speeds = 0;
    for (const UpdateViewEvent& e : r.view.Of(UpdateViewEvent::Status)) {
        const QRegularExpressionMatch m = kSpeed.match(e.text);
        if (!m.hasMatch())
            continue;
        ++speeds;
        EXPECT_LE(m.captured(1).toLongLong(), rate / 1024 * 11 / 10) << e.text.toStdString();
    }
    EXPECT_GE(speeds, 1);
}

// A signed list whose address carries a query (a cache breaker): its signature is fetched
// from list.xml.sig, and the update goes on to the game.
TEST(UpdateRun, ASignedListBehindAQueryIsTaken)
{
    UpdateSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup_signed.sh"), "exit 0\n");
    site.WriteList(client, {});
    const auto key = Ed25519Key::Generate();
    ASSERT_TRUE(key);
    site.env.WriteFile(QStringLiteral("www/list.xml.sig"), key->Sign(ReadAll(site.www + QStringLiteral("/list.xml"))));
    site.store.SetUpdatePublicKey(key->PublicKey());
    site.store.SetGameUpdateUrl(site.server->Url(QStringLiteral("/list.xml?v=2")));

    Conducted r(site);
    ASSERT_TRUE(WaitFor([&] { return r.view.Ended(); }, 60000));
    ASSERT_EQ(r.view.Count(UpdateViewEvent::Failure), 0) << r.view.Of(UpdateViewEvent::Failure)[0].text.toStdString();
    EXPECT_EQ(r.view.Count(UpdateViewEvent::StartGame), 1);
    EXPECT_EQ(site.server->Count(QStringLiteral("/list.xml.sig")), 1);
    EXPECT_EQ(site.server->Count(QStringLiteral("/list.xml")), 1) << "the list once, not again as its signature";
}

// Before the first install %InstallPath% is empty: a list saving the client there would put
// the package and the game into the folder the launcher was started from. It ends at the
// list's read-error box instead, with nothing fetched.
TEST(UpdateRun, AListSavingTheClientIntoTheCurrentFolderEndsAtTheReadErrorBox)
{
    UpdateSite site;
    UpdateFile client = site.Package(QStringLiteral("setup_here.sh"), "exit 0\n");
    client.savePath = QStringLiteral("%InstallPath%");
    site.WriteList(client, {site.Resource(QStringLiteral("a.pak"), "resource a")});
    const QString cwd = site.env.Path(QStringLiteral("cwd"));
    QDir().mkpath(cwd);
    const QString before = QDir::currentPath();
    QDir::setCurrent(cwd);
    Conducted r(site);
    ASSERT_TRUE(WaitFor([&] { return r.view.Ended(); }, 60000));
    Spin(300);
    QDir::setCurrent(before);
    const auto failures = r.view.Of(UpdateViewEvent::ReadFailure);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text, site.store.GetUpdateListTempPath() + QStringLiteral("文件读取错误!"));
    EXPECT_EQ(site.server->Count(QStringLiteral("/pkg/setup_here.sh")), 0);
    EXPECT_TRUE(QDir(cwd).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << QDir(cwd).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(u' ').toStdString();
}

// Every way the run fails: one box, nothing recorded, no game; the run stays failed.
TEST(UpdateRun, FailuresShowOneBoxRecordNothingAndStartNoGame)
{
    struct Case {
        const char* what;
        const char* package;
        QByteArray lines;
        bool digestRight;
        bool resourceMissing;
        const char* caption;
        const char* text;
    } cases[] = {
        {"package digest mismatch", "setup_digest.sh", "exit 0\n", false, false, "Error",
         "下载失败! \nFile: setup_digest.sh"},
        {"package fails", "setup_three.sh", "exit 3\n", true, false, "Error", "解压失败! 错误代码: 3"},
        {"resource fails", "setup_res.sh", "exit 0\n", true, true, "Error", "下载失败! \nFile: gone.pak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site;
        UpdateFile client = site.Package(QString::fromLatin1(c.package), c.lines);
        if (!c.digestRight)
            client.md5 = Md5Of("some other package");
        QList<UpdateFile> resources;
        if (c.resourceMissing) {
            resources.append(site.Resource(QStringLiteral("gone.pak"), "x"));
            QFile::remove(site.www + QStringLiteral("/r/gone.pak"));
            site.MarkInstalled(client);
        }
        site.WriteList(client, resources);

        Conducted r(site);
        ASSERT_TRUE(WaitFor([&] { return r.view.Ended(); }, 60000));
        const auto failures = r.view.Of(UpdateViewEvent::Failure);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(failures[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(r.run.GetState(), State::Failed);
        EXPECT_FALSE(r.run.HasTimer(UpdateRun::TIMER_START_GAME));
        // A notice that comes late (the end of the resource phase) starts nothing.
        r.run.SendMessage(WM_DOWNLOAD_ALLDONE, JOB_RESOURCE, 1);
        EXPECT_FALSE(r.run.HasTimer(UpdateRun::TIMER_START_GAME));
        EXPECT_EQ(r.view.Count(UpdateViewEvent::StartGame), 0);
        if (!c.resourceMissing) {
            EXPECT_EQ(site.Recorded().installPath, QStringLiteral("0")) << "nothing recorded";
            EXPECT_EQ(QFile::exists(site.env.Path(QStringLiteral("Game/game.bin"))), c.digestRight)
                << "a package is run only when its digest is right";
        }
    }
}

// A list the reader refuses ends the run with the read-error box text naming the list;
// nothing is fetched, recorded or started.
TEST(UpdateRun, AListThatCannotBeUsedEndsWithItsReadError)
{
    UpdateSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup_unread.sh"), "exit 0\n");
    const UpdateFile outside =
        site.Publish(QStringLiteral("r/x.pak"), "x", QStringLiteral("%InstallPath%../../x.pak"));
    site.WriteList(client, {outside});

    Conducted r(site);
    ASSERT_TRUE(WaitFor([&] { return r.view.Ended(); }, 60000));
    const auto failures = r.view.Of(UpdateViewEvent::ReadFailure);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text, site.store.GetUpdateListTempPath() + QStringLiteral("文件读取错误!"));
    EXPECT_EQ(r.view.Count(UpdateViewEvent::Failure), 0);
    EXPECT_EQ(r.run.GetState(), State::Failed);
    Spin(300);
    EXPECT_EQ(r.view.Count(UpdateViewEvent::StartGame), 0);
    EXPECT_EQ(site.server->Count(QStringLiteral("/pkg/setup_unread.sh")), 0);
    EXPECT_EQ(site.Recorded().installPath, QStringLiteral("0"));
}

// An install record whose key cannot be opened: an empty box each time it is read or
// written, and the run goes on as for a first install.
TEST(UpdateRun, AnInstallRecordThatCannotBeOpenedShowsAnEmptyBoxEachTimeAndGoesOn)
{
    UpdateSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup_nokey.sh"), "exit 0\n");
    site.WriteList(client, {});
    // Where the games' keys would be, a file: no key can be made under it.
    site.env.WriteFile(QStringLiteral("config/launcher-registry/HKEY_CURRENT_USER/SOFTWARE/QuorvelGames"), "");

    Conducted r(site);
    ASSERT_TRUE(WaitFor([&] { return r.view.Ended(); }, 60000));
    EXPECT_EQ(r.view.Count(UpdateViewEvent::StartGame), 1);
    const auto notices = r.view.Of(UpdateViewEvent::Notice);
    ASSERT_EQ(notices.size(), 2u) << "read when the list came, written after the package";
    for (const UpdateViewEvent& e : notices)
        EXPECT_TRUE(e.text.isEmpty() && e.caption.isEmpty());
}

// End() in each phase: the downloads and the package stop, nothing is recorded, and
// nothing more reaches the view than what was on its way.
TEST(UpdateRun, EndInEachPhaseStopsEverythingAndRecordsNothing)
{
    struct Case {
        const char* what;
        State phase;
    } cases[] = {
        {"list", State::List},
        {"client download", State::Client},
        {"package run", State::PackageRun},
        {"resources", State::Resources},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site;
        const bool resources = c.phase == State::Resources;
        const UpdateFile client = site.Package(QStringLiteral("setup_end.sh"), "sleep 30\n" + QByteArray(400000, '#'));
        const UpdateFile res = site.Resource(QStringLiteral("slow.pak"), QByteArray(400000, 's'));
        site.WriteList(client, {res});
        if (resources)
            site.MarkInstalled(client);
        const QJsonObject slow{{"fault", "slow"}, {"rate", 100000}};
        if (c.phase == State::List)
            site.server->Fault(QStringLiteral("/list.xml"), QJsonObject{{"fault", "delay"}, {"seconds", 3}});
        if (c.phase == State::Client)
            site.server->Fault(QStringLiteral("/pkg/setup_end.sh"), slow);
        site.server->Fault(QStringLiteral("/r/slow.pak"), slow);
        const QString recordedBefore = site.Recorded().installPath;

        Conducted r(site);
        ASSERT_TRUE(WaitFor([&] {
            if (c.phase == State::PackageRun)
                return PackageRunning(u"setup_end.sh");
            if (c.phase == State::List)
                return r.run.GetState() == State::List;
            return r.run.Progress().Received() > 0;
        }));
        EXPECT_EQ(r.run.GetState(), c.phase);
        r.run.End();
        const std::size_t seen = r.view.seen.size();
        Spin(500); // what would come next, if anything did
        // Only a progress notice queued before the end may still move the bar.
        for (std::size_t i = seen; i < r.view.seen.size(); ++i)
            EXPECT_EQ(r.view.seen[i].event.what, UpdateViewEvent::ClientBar) << i;
        EXPECT_FALSE(r.run.HasTimer(UpdateRun::TIMER_START_GAME));
        EXPECT_FALSE(PackageRunning(u"setup_end.sh")) << "the package was ended";
        EXPECT_EQ(site.Recorded().installPath, recordedBefore);
    }
}

// A client package listed with its chunk index, fetched over what stands at its save path:
// an older package gives the chunks it shares, the same package left by a run that did not
// install gives all of them, and without an old copy the package comes whole; in each case
// the new package is placed, checked and run, and the install recorded.
TEST(UpdateRun, AnOlderPackageAtItsSavePathGivesTheChunksItShares)
{
    // A package large enough for chunks: its script, then 16 MiB it never reads.
    std::mt19937 gen(11);
    QByteArray payload(16 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = i % 100 == 99 ? '\n' : static_cast<char>('a' + gen() % 26);
    const QByteArray lines = "printf 2 > \"$here/version\"\nexit 0\n# " + payload;

    enum class There { Older, Same, Nothing };
    const struct {
        const char* what;
        There there;
        qint64 mostSent; // bytes of the package the server may send; -1: exactly the whole
    } cases[] = {
        {"an older package", There::Older, 2 * kChunkMax},
        {"the same package, left by a run that did not install", There::Same, 0},
        {"no package there", There::Nothing, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site;
        UpdateFile client = site.Package(QStringLiteral("setup_chunked.sh"), lines);
        const QString served = site.www + QStringLiteral("/pkg/setup_chunked.sh");
        const QByteArray newBytes = ReadAll(served);
        const QByteArray index = WriteChunkIndex(client.size, *CutFileChunks(served));
        site.env.WriteFile(QStringLiteral("www/pkg/setup_chunked.sh.chunks"), index);
        client.chunks = FileDigests::OfBytes(index, false, true).sha256;
        site.WriteList(client, {});
        const QString savePath = site.env.Path(QStringLiteral("Game/setup_chunked.sh"));
        if (c.there != There::Nothing) {
            QByteArray old = newBytes;
            if (c.there == There::Older) {
                old.replace("printf 2", "printf 1");
                old.replace(9 * 1024 * 1024, 2000, QByteArray(2000, 'z')); // and an edit further on
            }
            site.env.WriteFile(QStringLiteral("Game/setup_chunked.sh"), old);
            UpdateFile earlier = client;
            earlier.md5 = Md5Of("an earlier package");
            site.MarkInstalled(earlier);
        }

        Conducted r(site);
        ASSERT_TRUE(WaitFor([&] { return r.view.Ended(); }, 60000));
        ASSERT_EQ(r.view.Count(UpdateViewEvent::Failure), 0) << r.view.Of(UpdateViewEvent::Failure)[0].text.toStdString();
        EXPECT_EQ(r.view.Count(UpdateViewEvent::StartGame), 1);
        EXPECT_TRUE(ReadAll(savePath) == newBytes) << "the new package placed";
        EXPECT_EQ(ReadAll(site.env.Path(QStringLiteral("Game/version"))), "2") << "and run";
        EXPECT_EQ(site.Recorded().md5, client.md5);
        const qint64 sent = site.server->Sent(QStringLiteral("/pkg/setup_chunked.sh"));
        const int indexAsked = site.server->Count(QStringLiteral("/pkg/setup_chunked.sh.chunks"));
        if (c.mostSent < 0) {
            EXPECT_EQ(sent, client.size) << "the whole package";
            EXPECT_EQ(indexAsked, 0);
        } else {
            EXPECT_LE(sent, c.mostSent);
            EXPECT_EQ(indexAsked, 1);
        }
    }
}
