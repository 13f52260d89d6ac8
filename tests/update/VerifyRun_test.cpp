// The digest record in a whole update run: files placed by the engine enter it, --verify
// ignores it and fetches exactly what differs, and a stop while hashing ends cleanly.
#include <chrono>
#include <filesystem>
#include <vector>

#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/FileIdentity.h"
#include "support/UpdateSite.h"
#include "update/DigestRecord.h"
#include "update/UpdateRun.h"

namespace {

constexpr std::int64_t kSecond = 1000000000;

struct Seen {
    std::vector<UpdateViewEvent> events;
    bool Has(UpdateViewEvent::What what) const
    {
        for (const auto& e : events) {
            if (e.what == what)
                return true;
        }
        return false;
    }
    bool Ended() const { return Has(UpdateViewEvent::StartGame) || Has(UpdateViewEvent::Failure); }
};

// One run to its end; gives what the view saw.
Seen RunToEnd(UpdateSite& site)
{
    Seen seen;
    UpdateRun run(site.store, [&](const UpdateViewEvent& e) { seen.events.push_back(e); });
    EXPECT_TRUE(WaitFor([&] { return seen.Ended(); }, 60000));
    EXPECT_FALSE(seen.Has(UpdateViewEvent::Failure));
    return seen;
}

// The record dated as if the next start came ten seconds after it was written.
void DateRecordBack(const QString& path)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const timespec times[2] = {now, {now.tv_sec + 10, now.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toUtf8().constData(), times, 0), 0);
}

QString InstallFolder(UpdateSite& site) { return site.env.Path(QStringLiteral("Game")); }

} // namespace

TEST(VerifyRun, PlacedFilesEnterTheRecordWithTheDigestsWorkedOutAsTheyArrived)
{
    UpdateSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup.sh"), "exit 0\n");
    const UpdateFile small = site.Resource(QStringLiteral("small.pak"), "small");
    const UpdateFile large = site.Resource(QStringLiteral("large.pak"), QByteArray(5 * 1024 * 1024, 'L'));
    site.WriteList(client, {small, large});
    site.MarkInstalled(client);

    RunToEnd(site);
    const auto record = ReadDigestRecord(DigestRecordPath(site.store.GetGameID()), InstallFolder(site));
    ASSERT_TRUE(record);
    for (const UpdateFile& f : {small, large}) {
        SCOPED_TRACE(f.file.toStdString());
        ASSERT_EQ(record->files.count(f.savePath), 1u);
        const RememberedFile& entry = record->files.at(f.savePath);
        EXPECT_EQ(entry.md5, f.md5);
        EXPECT_EQ(entry.identity, *platform::IdentifyFile(f.savePath.toStdU16String())) << "as it lies now";
    }
    // The next start reads neither of them (a file hashed would have the record written
    // anew): the record was written as the game started, safely after they took their
    // place, so neither counts as racy.
    const auto written = platform::IdentifyFile(DigestRecordPath(site.store.GetGameID()).toStdU16String());
    RunToEnd(site);
    EXPECT_EQ(platform::IdentifyFile(DigestRecordPath(site.store.GetGameID()).toStdU16String()), written);
    EXPECT_EQ(site.server->Count(QStringLiteral("/r/large.pak")), 1);
}

TEST(VerifyRun, VerifyFetchesExactlyTheFilesThatDifferAndStartsTheGame)
{
    UpdateSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup.sh"), "exit 0\n");
    const UpdateFile a = site.Resource(QStringLiteral("a.pak"), "resource a");
    const UpdateFile b = site.Resource(QStringLiteral("b.pak"), "resource b");
    const UpdateFile c = site.Resource(QStringLiteral("c.pak"), "resource c");
    for (const char* name : {"a.pak", "b.pak", "c.pak"})
        site.env.WriteFile(QStringLiteral("res/") + QLatin1String(name), QByteArray("resource ") + name[0]);
    site.WriteList(client, {a, b, c});
    site.MarkInstalled(client);
    const QString recordPath = DigestRecordPath(site.store.GetGameID());

    RunToEnd(site); // the record is made: every file hashed once
    DateRecordBack(recordPath);
    // c changes behind the record's back: the record is edited to say it holds the listed
    // content, as it did, with its identity as it is now.
    site.env.WriteFile(QStringLiteral("res/c.pak"), "resource C");
    auto record = ReadDigestRecord(recordPath, InstallFolder(site));
    ASSERT_TRUE(record);
    record->files[c.savePath].identity = *platform::IdentifyFile(c.savePath.toStdU16String());
    ASSERT_TRUE(WriteDigestRecord(recordPath, InstallFolder(site), record->files));
    DateRecordBack(recordPath);

    RunToEnd(site);
    EXPECT_EQ(site.server->Count(QStringLiteral("/r/c.pak")), 0) << "the record is trusted without a verify";
    EXPECT_EQ(ReadAll(c.savePath), "resource C");

    site.store.m_options.m_bVerify = true;
    const Seen verified = RunToEnd(site);
    EXPECT_TRUE(verified.Has(UpdateViewEvent::StartGame));
    EXPECT_EQ(site.server->Count(QStringLiteral("/r/a.pak")), 0);
    EXPECT_EQ(site.server->Count(QStringLiteral("/r/b.pak")), 0);
    EXPECT_EQ(site.server->Count(QStringLiteral("/r/c.pak")), 1);
    EXPECT_EQ(ReadAll(c.savePath), "resource c");
    const auto rebuilt = ReadDigestRecord(recordPath, InstallFolder(site));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->files.size(), 3u);
    EXPECT_EQ(rebuilt->files.at(c.savePath).md5, c.md5);
    EXPECT_EQ(rebuilt->files.at(c.savePath).identity, *platform::IdentifyFile(c.savePath.toStdU16String()));
}

// A long check shows its progress; End() while it hashes ends it at once and nothing
// follows: no plan, no download, no game.
TEST(VerifyRun, LongCheckShowsProgressAndAStopEndsItAtOnce)
{
    UpdateSite site;
    const UpdateFile client = site.Package(QStringLiteral("setup.sh"), "exit 0\n");
    const UpdateFile big = site.InstalledSparseResource(QStringLiteral("big.pak"), 8LL * 1024 * 1024 * 1024);
    site.WriteList(client, {big});
    site.MarkInstalled(client);

    Seen seen;
    UpdateRun run(site.store, [&](const UpdateViewEvent& e) { seen.events.push_back(e); });
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& e : seen.events) {
            if (e.what == UpdateViewEvent::ResourcesBar && e.value > 0)
                return true;
        }
        return false;
    }, 20000));
    EXPECT_TRUE(seen.Has(UpdateViewEvent::Shown));
    ASSERT_TRUE(seen.Has(UpdateViewEvent::Status));
    for (const auto& e : seen.events) {
        if (e.what == UpdateViewEvent::Status)
            EXPECT_TRUE(e.text.startsWith(QStringLiteral("正在校验游戏文件, 请稍后!    当前校验速度: "))) << e.text.toStdString();
    }
    EXPECT_EQ(run.GetState(), UpdateRun::State::Checking);

    const auto before = std::chrono::steady_clock::now();
    run.End();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::seconds(1)) << "the hashing is interrupted within a second";
    const std::size_t count = seen.events.size();
    Spin(500);
    EXPECT_EQ(seen.events.size(), count) << "nothing follows the end";
    EXPECT_EQ(run.GetState(), UpdateRun::State::Checking);
    EXPECT_EQ(site.server->Count(QStringLiteral("/r/big.pak")), 0);
    EXPECT_FALSE(QFile::exists(DigestRecordPath(site.store.GetGameID())));
}
