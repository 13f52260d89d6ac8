// The resource plan with the digest record, over real files: what is read, what is taken
// from the record, and what makes a file hashed again.
#include <cstdio>

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include "app/AppDatas.h"
#include "support/TestEnv.h"
#include "update/FileCheck.h"
#include "update/UpdatePlan.h"

namespace {

// File times are handled here as one count of nanoseconds since the epoch, so they can be shifted
// and compared as plain integers.
constexpr std::int64_t kSecond = 1000000000;

QString Md5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Uses EXPECT because a fatal ASSERT needs a function returning void. After a failed stat the
// caller gets the zeroed struct.
struct stat StatOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.toUtf8().constData(), &st), 0);
    return st;
}

// Sets both times to the nanosecond. The system moves the file's change time to the present on
// such a call, and nothing here can set that one back; the cases below build on this.
void SetTimes(const QString& path, const timespec& accessed, const timespec& modified)
{
    const timespec times[2] = {accessed, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toUtf8().constData(), times, 0), 0);
}

// Splits the count into its two fields: 1500000000 gives 1 s and 500000000 ns. It expects a count
// of zero or more, as a negative remainder is no valid tv_nsec.
timespec At(std::int64_t ns) { return timespec{static_cast<time_t>(ns / kSecond), static_cast<long>(ns % kSecond)}; }

class RememberedDigests : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.m_strInstallPath = env.Path(QStringLiteral("Game/game.bin"));
        // Add() appends to packs[0], so one pack has to be there before a test body runs.
        list.packs.append(ResourcePack{});
    }

    // A listed resource: content on disk, and the digest the list gives.
    QString Add(const QString& name, const QByteArray& onDisk, const QString& listedMd5)
    {
        const QString path = env.WriteFile(QStringLiteral("Game/") + name, onDisk);
        // The listed size is 10 whatever the content is. The 300000 bytes of same.pak still count
        // as up to date, so the digest decides and not this size.
        list.packs[0].files.append(UpdateFile{QStringLiteral("r/") + name, 10, listedMd5, path});
        return path;
    }

    // One start's plan from the record as it is (none for a verify); the record is written
    // afterwards, and dated as if the next start came `later` ns after it.
    struct Outcome {
        std::size_t hashed;
        std::int64_t bytesHashed;
        QStringList planned;
    };
    // Each call builds a new plan and check, so the record file is the only memory between two
    // starts. With later = 0 the record keeps the time it was really written.
    Outcome Start(bool verify = false, std::int64_t later = 10 * kSecond)
    {
        UpdatePlan plan(list, store);
        // The plan must have the record before it makes the check, and the check's results before
        // it is asked for files. Without a record nothing is known and each file present is read.
        plan.Remember(verify ? std::nullopt : ReadDigestRecord(recordPath, install));
        auto check = plan.MakeResourceCheck();
        check->Run();
        plan.UseResourceCheck(*check);
        Outcome out{check->FilesHashed(), check->BytesHashed(), {}};
        for (const DownloadTask& t : plan.GetUpdateFiles(JOB_RESOURCE))
            out.planned.append(t.savePath.mid(t.savePath.lastIndexOf(QLatin1Char('/')) + 1));
        // Known() also carries the entries that were taken from the record and not hashed now.
        // Otherwise b.pak would be hashed again on the third start of the identity test.
        EXPECT_TRUE(WriteDigestRecord(recordPath, install, plan.Known()));
        if (later) {
            // Dates the record well after the files the test has just written. An entry is
            // believed only if its file changed before the record was written, and here both
            // happen within moments.
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            SetTimes(recordPath, now, At(now.tv_sec * kSecond + now.tv_nsec + later));
        }
        return out;
    }

    // Must stay above install and recordPath: members are initialised in the order of declaration,
    // and those two call env.Path().
    IsolatedEnv env;
    AppDatas store;
    UpdateList list;
    QString install = env.Path(QStringLiteral("Game"));
    QString recordPath = env.Path(QStringLiteral("data/record/file-digests"));
};

} // namespace

TEST_F(RememberedDigests, UnchangedFilesAreNotReadAndTheDecisionStaysTheSame)
{
    Add(QStringLiteral("same.pak"), QByteArray(300000, 's'), Md5(QByteArray(300000, 's')));
    Add(QStringLiteral("old.pak"), "old content", Md5("new content"));
    Add(QStringLiteral("upper.pak"), "upper", Md5("upper").toUpper());
    // Add() always writes a file, so this one is removed afterwards to leave a listed path with
    // nothing there. It is planned but not hashed, which makes 3 of 4.
    Add(QStringLiteral("missing.pak"), "", Md5("x"));
    QFile::remove(env.Path(QStringLiteral("Game/missing.pak")));

    const Outcome first = Start();
    EXPECT_EQ(first.hashed, 3u);
    const QStringList planned{QStringLiteral("old.pak"), QStringLiteral("upper.pak"), QStringLiteral("missing.pak")};
    EXPECT_EQ(first.planned, planned);

    const Outcome second = Start();
    EXPECT_EQ(second.hashed, 0u);
    EXPECT_EQ(second.bytesHashed, 0) << "no file read";
    EXPECT_EQ(second.planned, planned) << "an upper-case listed digest is still planned every time";

    const Outcome verify = Start(true);
    EXPECT_EQ(verify.hashed, 3u) << "a verify reads every file";
    EXPECT_EQ(verify.planned, planned);
}

// Each part of a file's identity that changes makes it hashed again; the plan then
// follows what the file holds now.
TEST_F(RememberedDigests, AChangedIdentityMakesTheFileHashedAgain)
{
    struct Case {
        const char* what;
        std::function<void(const QString& path)> change;
        // True when the changed content no longer has the listed digest, so that the file is
        // planned as well as hashed.
        bool planned;
    } cases[] = {
        {"size",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("!");
         },
         true},
        {"modification time set back, content and size the same",
         [](const QString& path) {
             const struct stat st = StatOf(path);
             SetTimes(path, st.st_atim, At(st.st_mtim.tv_sec * kSecond + st.st_mtim.tv_nsec - 3600 * kSecond));
         },
         false},
        {"content rewritten, same size, times restored (the change time moves)",
         [](const QString& path) {
             const struct stat st = StatOf(path);
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // ReadWrite does not truncate: the four bytes go over the start of "good content",
             // giving "GOOD content", still 12 bytes.
             f.write("GOOD");
             // Closed before the times are restored, as a later flush would move the modification
             // time again.
             f.close();
             SetTimes(path, st.st_atim, st.st_mtim);
         },
         true},
        {"replaced by another file with the same size and times",
         [](const QString& path) {
             const struct stat st = StatOf(path);
             FILE* f = std::fopen((path + QStringLiteral(".new")).toUtf8().constData(), "wb");
             ASSERT_TRUE(f);
             std::fputs("GOOD content", f);
             std::fclose(f);
             SetTimes(path + QStringLiteral(".new"), st.st_atim, st.st_mtim);
             // Both files exist until the rename, so the new one has an inode number of its own
             // although size and modification time agree.
             ASSERT_EQ(std::rename((path + QStringLiteral(".new")).toUtf8().constData(), path.toUtf8().constData()), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.packs[0].files.clear();
        QFile::remove(recordPath);
        const QString path = Add(QStringLiteral("a.pak"), "good content", Md5("good content"));
        Add(QStringLiteral("b.pak"), "other", Md5("other"));
        // The first start fills the record and the second proves that it is used. Without both, a
        // count of 1 after the change would say nothing.
        ASSERT_EQ(Start().hashed, 2u);
        ASSERT_EQ(Start().hashed, 0u);
        c.change(path);
        const Outcome after = Start();
        EXPECT_EQ(after.hashed, 1u) << "only the changed file";
        EXPECT_EQ(after.planned, c.planned ? QStringList{QStringLiteral("a.pak")} : QStringList());
    }
}

// An entry whose file changed in the same tick as the record was written is hashed again.
TEST_F(RememberedDigests, RacyEntriesAreHashedAgain)
{
    const QString path = Add(QStringLiteral("a.pak"), "content", Md5("content"));
    Start();
    const struct stat st = StatOf(path);
    const std::int64_t changed = st.st_ctim.tv_sec * kSecond + st.st_ctim.tv_nsec;
    const timespec now{};
    // Equal times must count as changed, since the file could have been written again within the
    // same tick. One nanosecond later is enough to believe the entry.
    SetTimes(recordPath, now, At(changed));
    EXPECT_EQ(Start(false, 0).hashed, 1u) << "record written in the nanosecond the file changed";
    // Dated again because the start just above rewrote the record and gave it the present time.
    SetTimes(recordPath, now, At(changed + 1));
    EXPECT_EQ(Start(false, 0).hashed, 0u) << "the file changed before the record was written";
}

TEST_F(RememberedDigests, EntriesOfFilesNoLongerListedAreDropped)
{
    Add(QStringLiteral("a.pak"), "a", Md5("a"));
    Add(QStringLiteral("b.pak"), "b", Md5("b"));
    Start();
    // Only the list entry goes; b.pak stays on disk and in the old record, so its absence
    // afterwards comes from the list alone.
    list.packs[0].files.removeLast();
    Start();
    const auto record = ReadDigestRecord(recordPath, install);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->files.size(), 1u);
    EXPECT_EQ(record->files.begin()->first, env.Path(QStringLiteral("Game/a.pak")));
    EXPECT_EQ(record->files.begin()->second.md5, Md5("a"));
}
