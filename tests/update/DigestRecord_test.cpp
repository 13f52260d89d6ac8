// The digest record: what it keeps, the bad forms that make it ignored, where and how it
// is written, and the racy rule.
#include <filesystem>

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "support/TestEnv.h"
#include "update/DigestRecord.h"

namespace {

// Proves that a digest record returns what was written only for the same install folder, sits in
// private storage, is refused whole when spoiled, and that a change too close to the recording
// time counts as racy. The record tests each make their own IsolatedEnv, write through
// WriteDigestRecord and read back with ReadDigestRecord, so nothing carries over between them. The
// racy test touches no file and feeds IsRacy plain numbers. Times are counted in nanoseconds, with
// this constant as one second.
constexpr std::int64_t kSecond = 1000000000;

RememberedFiles SomeFiles(const IsolatedEnv& env)
{
    RememberedFiles files;
    // The run of 32 'a' is also what the "one digit changed" case searches for, so changing this
    // digest means changing that case too.
    files[env.Path(QStringLiteral("res/a.pak"))] =
        RememberedFile{{1, 2, 3, 4 * kSecond + 5, 6 * kSecond + 7}, QString(32, QLatin1Char('a')), QString()};
    // The record is split into lines, so a name with a line break, blanks and non-ASCII letters
    // comes back equal only if the writer encodes it.
    files[env.Path(QStringLiteral("res/名 with blanks\n.pak"))] =
        RememberedFile{{9, 8, 0, 7, 6}, QString(32, QLatin1Char('0')), QString(64, QLatin1Char('f'))};
    return files;
}

// Takes the bytes by value, so the caller's good copy stays intact for later cases. Text that is
// not found leaves them unchanged, and the case then fails because the record still reads well.
QByteArray Edited(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    return bytes.replace(from, to);
}

} // namespace

TEST(DigestRecord, KeepsEveryEntryForItsInstallFolder)
{
    IsolatedEnv env;
    const QString path = DigestRecordPath(QStringLiteral("game7"));
    ASSERT_EQ(path, env.Path(QStringLiteral("data/QuorvelGames/game7/file-digests")));
    const RememberedFiles files = SomeFiles(env);
    ASSERT_TRUE(WriteDigestRecord(path, QStringLiteral("/games/x"), files));

    const auto record = ReadDigestRecord(path, QStringLiteral("/games/x"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->files, files);
    // Private: the file 0600 in a folder 0700.
    struct stat st {};
    ASSERT_EQ(::stat(path.toUtf8().constData(), &st), 0);
    EXPECT_EQ(record->recordedNs, st.st_mtim.tv_sec * kSecond + st.st_mtim.tv_nsec)
        << "entries count as recorded when the record was written";
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFileInfo(path).path().toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Every bad form is ignored as a whole, and the next write makes a good record again.
TEST(DigestRecord, BadFormsAreIgnoredWholeAndRebuilt)
{
    IsolatedEnv env;
    const QString path = DigestRecordPath(QStringLiteral("game7"));
    const QString install = QStringLiteral("/games/x");
    ASSERT_TRUE(WriteDigestRecord(path, install, SomeFiles(env)));
    const QByteArray good = ReadAll(path);
    // Start of the line after the "install " line: if that line's break is at offset 60, the first
    // entry begins at 61.
    const qsizetype firstEntry = good.indexOf('\n', good.indexOf("install ")) + 1;

    struct Case {
        const char* what;
        // Runs in the loop below, after a fresh good record is written. The cases cut the root and
        // its slash off the path because WriteFile takes a path relative to the root.
        std::function<void()> spoil;
        // The folder to read for; it differs from the one written only in "another install
        // folder".
        QString install;
    } cases[] = {
        {"missing", [&] { QFile::remove(path); }, install},
        {"empty", [&] { env.WriteFile(path.mid(env.Root().size() + 1), ""); }, install},
        {"cut short", [&] { env.WriteFile(path.mid(env.Root().size() + 1), good.left(good.size() / 2)); }, install},
        {"last line cut", [&] { env.WriteFile(path.mid(env.Root().size() + 1), good.left(good.size() - 1)); }, install},
        {"another version",
         [&] {
             env.WriteFile(path.mid(env.Root().size() + 1),
                           Edited(good, "launcher-digest-record 1", "launcher-digest-record 2"));
         },
         install},
        {"one digit changed",
         [&] { env.WriteFile(path.mid(env.Root().size() + 1), Edited(good, QByteArray(32, 'a'), QByteArray(32, 'b'))); },
         install},
        {"an entry dropped",
         [&] {
             QByteArray bytes = good;
             // Removes the line with its break: from 61 to a break at 100 is 40 bytes. The lines
             // left are whole, so their form alone does not show the loss.
             bytes.remove(firstEntry, bytes.indexOf('\n', firstEntry) + 1 - firstEntry);
             env.WriteFile(path.mid(env.Root().size() + 1), bytes);
         },
         install},
        {"over 64 MiB", [&] { std::filesystem::resize_file(path.toStdString(), 64LL * 1024 * 1024 + 1); }, install},
        {"a folder", [&] { QFile::remove(path); std::filesystem::create_directory(path.toStdString()); }, install},
        {"another install folder", [] {}, QStringLiteral("/games/y")},
        {"not text", [&] { env.WriteFile(path.mid(env.Root().size() + 1), QByteArray("\0\xff\n\n", 4)); }, install},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all also clears a folder and accepts a path where nothing stands.
        std::filesystem::remove_all(path.toStdString());
        ASSERT_TRUE(WriteDigestRecord(path, install, SomeFiles(env)));
        c.spoil();
        EXPECT_FALSE(ReadDigestRecord(path, c.install));
        std::filesystem::remove_all(path.toStdString());
        ASSERT_TRUE(WriteDigestRecord(path, c.install, SomeFiles(env))) << "rebuilt";
        EXPECT_TRUE(ReadDigestRecord(path, c.install));
    }
}

// A link at the record's place is not read through, and writing replaces the link itself.
TEST(DigestRecord, LinkAtItsPlaceIsReplacedNotFollowed)
{
    IsolatedEnv env;
    const QString path = DigestRecordPath(QStringLiteral("game7"));
    const QString elsewhere = env.Path(QStringLiteral("elsewhere"));
    // Written for the same folder that is read below, so only the link can be the reason for
    // refusal.
    ASSERT_TRUE(WriteDigestRecord(elsewhere, QStringLiteral("/g"), SomeFiles(env)));
    const QByteArray target = ReadAll(elsewhere);
    // Creates the parent folders, which QFile::link would not; the file is then removed because a
    // link cannot be made over it.
    ASSERT_TRUE(WriteDigestRecord(path, QStringLiteral("/g"), {}));
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(elsewhere, path));

    EXPECT_FALSE(ReadDigestRecord(path, QStringLiteral("/g"))) << "a good record behind a link is not trusted";
    ASSERT_TRUE(WriteDigestRecord(path, QStringLiteral("/g"), {}));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(ReadAll(elsewhere), target) << "what the link led to is untouched";
    const auto record = ReadDigestRecord(path, QStringLiteral("/g"));
    ASSERT_TRUE(record);
    // The link's target holds two entries, so an empty map shows the new record was read. A record
    // without entries is still valid.
    EXPECT_TRUE(record->files.empty());
}

TEST(DigestRecord, RacyWhenTheChangeIsNotSafelyOlderThanTheRecord)
{
    // With whole-second times, a change at 999 s is 1 s and 500 ns old, within the two seconds of
    // doubt; one at 998 s is 2 s and 500 ns old, just outside.
    const std::int64_t recorded = 1000 * kSecond + 500;
    struct Case {
        const char* what;
        std::int64_t changed;
        std::int64_t modified;
        bool racy;
    } cases[] = {
        {"changed after the record", recorded + 1, recorded - kSecond, true},
        {"changed in the same nanosecond", recorded, recorded - kSecond + 1, true},
        {"changed a nanosecond before", recorded - 1, recorded - kSecond + 1, false},
        {"long before", recorded - 3600 * kSecond, recorded - 3600 * kSecond + 7, false},
        // Times in whole seconds (FAT and the like): two seconds of doubt.
        {"whole seconds, a second before", 999 * kSecond, 999 * kSecond, true},
        {"whole seconds, just over two seconds before", 998 * kSecond, 998 * kSecond, false},
        {"whole seconds, three seconds before", 997 * kSecond, 997 * kSecond, false},
        {"a fraction in the modification time only", 999 * kSecond, 999 * kSecond + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The modification time comes before the change time here, the reverse of the usual
        // reading order in the checks; a fraction in either one selects the nanosecond rule.
        platform::FileIdentity id{1, 2, 3, c.modified, c.changed};
        EXPECT_EQ(IsRacy(id, recorded), c.racy);
    }
}
