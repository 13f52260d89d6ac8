// The update plan over real files and a hand-made update list.
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/AppDatas.h"
#include "support/TestEnv.h"
#include "update/ReceivedFile.h"
#include "update/UpdatePlan.h"

namespace {

// Gives lower-case hex. The plan compares digests as exact text, so tests use toUpper() on this to
// get a digest that does not match.
QString Md5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Holds a list and a store that the tests change freely before asking the plan, with real files in
// an isolated folder.
class UpdatePlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.url = QStringLiteral("http://op.example/game/");
        list.ver = QStringLiteral("2.0");
        // The client's save path is a folder with a closing slash, not a file name; the package
        // name is added to it when the task is made.
        list.client = UpdateFile{QStringLiteral("pkg/client_setup.exe"), 5000, Md5("client"),
                                 env.Path(QStringLiteral("Game/"))};
        // "0" in both values stands for no recorded install, so a client download is planned
        // unless a test records one.
        store.SetInstallPath(QStringLiteral("0"));
        store.SetMD5(QStringLiteral("0"));
    }

    // Adds a listed file and, unless onDisk is null, writes it to disk. The digest is passed
    // separately so that it can disagree with the content. The listed name starts with r/ and the
    // local one with res/, so a mix-up of URL and save path shows.
    UpdateFile Resource(const QString& name, const QByteArray* onDisk, const QString& md5, std::int64_t size = 10)
    {
        const QString path = env.Path(QStringLiteral("res/") + name);
        if (onDisk)
            env.WriteFile(QStringLiteral("res/") + name, *onDisk);
        return UpdateFile{QStringLiteral("r/") + name, size, md5, path};
    }

    IsolatedEnv env;
    AppDatas store;
    UpdateList list;
    // Declared last because it is built from list and store. It must see later changes to both,
    // since the tests fill them after the plan exists.
    UpdatePlan plan{list, store};
};

TEST_F(UpdatePlanTest, ClientIsPlannedUnlessTheExecutableExistsWithTheListedDigest)
{
    // The content "exe" does not have the digest recorded for the client. The plan compares the
    // stored digest with the listed one and asks of the executable only that it exists as a file.
    const QString exe = env.WriteFile(QStringLiteral("Game/game.bin"), "exe");
    struct Case {
        const char* what;
        QString installPath;
        QString md5;
        bool planned;
    } cases[] = {
        {"no registry values", "0", "0", true},
        {"executable present, same digest, new ver", exe, Md5("client"), false},
        {"same digest but executable missing", env.Path(QStringLiteral("Game/gone.bin")), Md5("client"), true},
        {"digest differs in case only", exe, Md5("client").toUpper(), true},
        {"executable path names a folder", env.Path(QStringLiteral("Game")), Md5("client"), true},
    };
    for (const Case& c : cases) {
        store.SetInstallPath(c.installPath);
        store.SetMD5(c.md5);
        // Asked anew for every case without any reset: unlike the resource plan, the client
        // decision follows the store at once.
        const QList<DownloadTask> tasks = plan.GetUpdateFiles(JOB_CLIENT);
        EXPECT_EQ(plan.NeedUpdateClient(), c.planned) << c.what;
        ASSERT_EQ(tasks.size(), c.planned ? 1 : 0) << c.what;
        EXPECT_EQ(plan.GetClientUpdateSize(), c.planned ? 5000 : 0) << c.what;
    }
}

TEST_F(UpdatePlanTest, ClientTaskSavesThePackageByItsNameAndRecordsTheNewInstall)
{
    // value(0) gives a default task when the list is empty, so a missing task fails the
    // comparisons instead of reading past the end.
    const DownloadTask task = plan.GetUpdateFiles(JOB_CLIENT).value(0);
    EXPECT_EQ(task.url, QStringLiteral("http://op.example/game/pkg/client_setup.exe"));
    // Only the last part of "pkg/client_setup.exe" is used for the save path, while the URL keeps
    // the whole name.
    EXPECT_EQ(task.savePath, env.Path(QStringLiteral("Game/client_setup.exe")));
    EXPECT_EQ(task.size, 5000);
    EXPECT_EQ(task.kind, JOB_CLIENT);
    // These three come from the list and not from the store, which still holds "0" for both
    // values.
    EXPECT_EQ(plan.NewVersion(), QStringLiteral("2.0"));
    EXPECT_EQ(plan.NewClientFolder(), env.Path(QStringLiteral("Game/")));
    EXPECT_EQ(plan.NewClientMD5(), Md5("client"));

    list.client.file = QStringLiteral("setup.exe"); // no folder: the whole name
    EXPECT_EQ(plan.GetUpdateFiles(JOB_CLIENT).value(0).savePath, env.Path(QStringLiteral("Game/setup.exe")));
}

TEST_F(UpdatePlanTest, ResourcesMissingOrDifferentArePlannedInListOrder)
{
    const QByteArray a = "alpha", b = "bravo", d = "delta", e = "echo";
    // A folder sits where the file should be; it must count as a missing file.
    QDir().mkpath(env.Path(QStringLiteral("res/folder.pak")));
    ResourcePack first{QStringLiteral("first_packs"),
                       {Resource(QStringLiteral("a.pak"), &a, Md5(a), 1),            // same: kept
                        Resource(QStringLiteral("b.pak"), &b, Md5(b).toUpper(), 2),  // upper case
                        Resource(QStringLiteral("c.pak"), nullptr, Md5("c"), 3),     // missing
                        Resource(QStringLiteral("folder.pak"), nullptr, Md5("f"), 4)}}; // a folder
    ResourcePack second{QStringLiteral("other"),
                        {Resource(QStringLiteral("d.pak"), &d, Md5("changed"), 5),
                         Resource(QStringLiteral("e.pak"), &e, Md5(e), 6)}};
    list.packs = {first, second};

    // a.pak is listed with size 1 though "alpha" has 5 bytes, and it is still kept: the digest
    // decides, not the size.
    const QList<DownloadTask> tasks = plan.GetUpdateFiles(JOB_RESOURCE);
    QStringList urls;
    for (const DownloadTask& t : tasks) {
        urls << t.url;
        EXPECT_EQ(t.kind, JOB_RESOURCE);
    }
    // The order runs through the first pack and then the second. The extra parentheses keep the
    // commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(urls, (QStringList{"http://op.example/game/r/b.pak", "http://op.example/game/r/c.pak",
                                 "http://op.example/game/r/folder.pak", "http://op.example/game/r/d.pak"}));
    EXPECT_EQ(tasks.value(1).savePath, env.Path(QStringLiteral("res/c.pak")));
    EXPECT_TRUE(plan.NeedUpdateResources());
    // The sizes of a.pak (1) and e.pak (6) are left out because neither needs a download, which
    // gives 14.
    EXPECT_EQ(plan.GetResourceUpdateSize(), 2 + 3 + 4 + 5);

    // A kind that is neither client nor resource gives no tasks.
    for (int kind : {0, 4})
        EXPECT_TRUE(plan.GetUpdateFiles(kind).isEmpty()) << kind;
}

// Listed sizes add up without overflow: a negative size counts as nothing, and a total too
// large to count stays at the largest value.
TEST_F(UpdatePlanTest, TotalsIgnoreNegativeSizesAndStopAtTheLargestValue)
{
    // Two of these make 2^63, one more than the largest value, so {big, big} must stop at max. In
    // {big, -big, big} the negative entry is skipped and not subtracted; subtracting it would give
    // big instead of max.
    const std::int64_t big = std::int64_t(1) << 62;
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::vector<std::int64_t> sizes;
        std::int64_t total;
    } cases[] = {
        {{big, big}, max},
        {{max, 1, 5}, max},
        {{big, -big, big}, max},
        {{-5, 10, -1}, 10},
        {{std::numeric_limits<std::int64_t>::min(), 3}, 3},
    };
    for (const auto& c : cases) {
        ResourcePack pack{QStringLiteral("p"), {}};
        // Every file gets its own name, since entries with one save path would merge into one
        // download, and none is on disk, so each size counts.
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            pack.files.append(Resource(QStringLiteral("%1.pak").arg(i), nullptr, Md5("x"), c.sizes[i]));
        list.packs = {pack};
        // Without this the total worked out for the first case would come back for all the others.
        plan.ForgetResourcePlan();
        EXPECT_EQ(plan.GetResourceUpdateSize(), c.total) << c.sizes.size() << " sizes, first " << c.sizes[0];
    }
    // The client is still planned here; only its negative size counts as 0.
    list.client.size = -7;
    EXPECT_EQ(plan.GetClientUpdateSize(), 0);
}

TEST_F(UpdatePlanTest, ResourcePlanIsReusedUntilForgotten)
{
    list.packs = {ResourcePack{QStringLiteral("p"), {Resource(QStringLiteral("c.pak"), nullptr, Md5("c"))}}};
    // The first question hashes the files and keeps the answer. The file written next matches its
    // entry, yet the answer stays true until the plan is told to forget it.
    ASSERT_TRUE(plan.NeedUpdateResources());
    env.WriteFile(QStringLiteral("res/c.pak"), "c"); // fetched since
    EXPECT_TRUE(plan.NeedUpdateResources());
    plan.ForgetResourcePlan();
    EXPECT_FALSE(plan.NeedUpdateResources());
}

TEST_F(UpdatePlanTest, ManyFilesHashedInParallelKeepTheirOrder)
{
    ResourcePack pack{QStringLiteral("p"), {}};
    QStringList expected;
    for (int i = 0; i < 300; ++i) {
        // Content and length differ for each file, so a digest assigned to the wrong file would be
        // noticed: file 7 is "7" repeated 107 times.
        const QByteArray content = QByteArray::number(i).repeated(100 + i);
        const QString name = QStringLiteral("%1.pak").arg(i);
        // Marks 0, 3, 6, 7, 9, 12, 14 and so on, 128 of the 300 files. The uneven spacing makes a
        // shifted or swapped result visible.
        const bool stale = i % 3 == 0 || i % 7 == 0;
        pack.files.append(Resource(name, &content, stale ? Md5("old") : Md5(content)));
        if (stale)
            expected << list.url + QStringLiteral("r/") + name;
    }
    list.packs = {pack};
    QStringList urls;
    for (const DownloadTask& t : plan.GetUpdateFiles(JOB_RESOURCE))
        urls << t.url;
    // Compared as a sequence: the tasks follow the list, in whatever order the hashing finishes.
    EXPECT_EQ(urls, expected);
}

} // namespace

// A file an earlier run received beside a listed file stays only while it can still be
// continued for that very entry: the plan removes one whose record is for another entry
// (here another digest), one without a record, and one beside a file that needs no
// download. The tasks carry the listed digests.
TEST_F(UpdatePlanTest, ReceivedFilesThatCannotBeContinuedAreRemovedByThePlan)
{
    const QByteArray whole = "whole";
    const struct {
        const char* name;
        bool onDiskWhole;
        const char* recordMd5; // null: no record
        bool stays;
    } cases[] = {
        {"kept.bin", false, "listed", true},
        {"other.bin", false, "other", false},
        {"norecord.bin", false, nullptr, false},
        {"done.bin", true, "listed", false},
    };
    ResourcePack pack;
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        UpdateFile file = Resource(name, c.onDiskWhole ? &whole : nullptr, Md5(whole), 100);
        file.sha256 = QStringLiteral("ab").repeated(32);
        pack.files.append(file);
        // The received file lies beside its target with a dot in front and .part behind, and its
        // record adds .json to that.
        env.WriteFile(QStringLiteral("res/.") + name + QStringLiteral(".part"), "received");
        if (c.recordMd5) {
            // "listed" and "other" are only markers in the table, turned into real digests here.
            const QString md5 = QByteArray(c.recordMd5) == "listed" ? file.md5 : Md5("other");
            // Apart from md5, all fields agree with the entry, so the digest alone makes other.bin
            // unusable. The size is stored as text.
            const QJsonObject record{{"url", list.url + file.file}, {"validator", "\"abc\""}, {"size", "100"},
                                     {"md5", md5}, {"sha256", file.sha256}};
            env.WriteFile(QStringLiteral("res/.") + name + QStringLiteral(".part.json"),
                          QJsonDocument(record).toJson());
        }
    }
    list.packs = {pack};
    const QList<DownloadTask> tasks = plan.GetUpdateFiles(JOB_RESOURCE);
    // Planning also does the removal, so this call has to come before the checks on disk. done.bin
    // is whole and gets no task, which leaves three.
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_EQ(tasks[0].md5, Md5(whole));
    EXPECT_EQ(tasks[0].sha256, QStringLiteral("ab").repeated(32));
    for (const auto& c : cases) {
        const QString part = env.Path(QStringLiteral("res/.%1.part").arg(QLatin1String(c.name)));
        EXPECT_EQ(QFile::exists(part), c.stays) << c.name;
        EXPECT_EQ(QFile::exists(part + QStringLiteral(".json")), c.stays) << c.name;
        EXPECT_EQ(ReceivedPathFor(env.Path(QStringLiteral("res/") + QLatin1String(c.name))), part);
    }
}

// Received files (with their records) of entries that left the list go from the folders of
// listed entries; what is not one of them (a file without a record, a record that does not
// read as one) stays, and so do folders no listed entry is in.
TEST_F(UpdatePlanTest, ReceivedFilesOfEntriesThatLeftTheListAreRemoved)
{
    const QByteArray whole = "whole";
    ResourcePack pack;
    // The listed file is already complete. Its folder must be cleared of old received files even
    // though nothing is to be downloaded.
    pack.files.append(Resource(QStringLiteral("listed.bin"), &whole, Md5(whole), 5));
    list.packs = {pack};
    // This record has no sha256 and must still be recognised as one.
    const QByteArray record = QJsonDocument(QJsonObject{{"url", "http://op.example/game/r/gone.bin"},
                                                        {"validator", "\"abc\""},
                                                        {"size", "655000"},
                                                        {"md5", Md5("gone")}})
                                  .toJson();
    // 255 characters long. A dot and .part would make it 261, beyond the 255 bytes that common
    // file systems allow for a name, so the path is asked from ReceivedPathFor instead of being
    // spelled out.
    const QString longName = QString(252, QLatin1Char('g')) + QStringLiteral(".pk");
    const QString longPart = ReceivedPathFor(env.Path(QStringLiteral("res/") + longName));
    const struct {
        QString path; // relative to the test's folder
        QByteArray content;
        bool stays;
    } files[] = {
        {"res/.gone.bin.part", "received", false},
        {"res/.gone.bin.part.json", record, false},
        {longPart.mid(env.Path(QString()).size()), "received", false},
        {longPart.mid(env.Path(QString()).size()) + ".json", record, false},
        {"res/.lonely.bin.part", "received", true},
        {"res/.notours.bin.part", "received", true},
        {"res/.notours.bin.part.json", "{\"something\": \"else\"}", true},
        {"elsewhere/.gone.bin.part", "received", true},
        {"elsewhere/.gone.bin.part.json", record, true},
        {"res/listed.bin", whole, true},
    };
    for (const auto& f : files)
        env.WriteFile(f.path, f.content);
    // No task results, but the call is what removes the leftover files.
    EXPECT_TRUE(plan.GetUpdateFiles(JOB_RESOURCE).isEmpty());
    for (const auto& f : files)
        EXPECT_EQ(QFile::exists(env.Path(f.path)), f.stays) << f.path.toStdString();
}

// One save path listed twice with the same file (the reader refuses it with different
// ones) is one download.
TEST_F(UpdatePlanTest, OneSavePathListedTwiceWithTheSameFileIsOneDownload)
{
    ResourcePack first, second;
    first.files.append(Resource(QStringLiteral("twice.bin"), nullptr, Md5("twice"), 5));
    first.files.append(Resource(QStringLiteral("once.bin"), nullptr, Md5("once"), 4));
    second.files.append(first.files[0]);
    // Only the listed name, and so the URL, differs now; save path, digest and size stay the same.
    // The entry listed first gives the task its URL.
    second.files[0].file = QStringLiteral("other/twice.bin");
    list.packs = {first, second};
    const QList<DownloadTask> tasks = plan.GetUpdateFiles(JOB_RESOURCE);
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0].url, list.url + QStringLiteral("r/twice.bin"));
    EXPECT_EQ(tasks[1].savePath, env.Path(QStringLiteral("res/once.bin")));
    // 5 + 4: the repeated entry is counted once, not 14 in all.
    EXPECT_EQ(plan.GetResourceUpdateSize(), 9);
}
