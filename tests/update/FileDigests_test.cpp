#include <gtest/gtest.h>

#include <random>

#include <QByteArray>
#include <QCryptographicHash>

#include "support/TestEnv.h"
#include "support/Watchdog.h"
#include "update/FileDigests.h"

namespace {

QByteArray RandomBytes(qsizetype size)
{
    std::mt19937 random(static_cast<unsigned>(size));
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

QString Reference(const QByteArray& bytes, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}

} // namespace

// Inline and on a thread, the digests equal an independent computation whatever the pieces
// the bytes come in: sizes around the slots' edges, pieces larger than a slot and than the
// whole ring, and nothing at all.
TEST(FileDigests, BothWaysMatchAReferenceForAnyPieces)
{
    constexpr qsizetype kSlot = 256 * 1024;
    const qsizetype sizes[] = {0, 1, kSlot - 1, kSlot, kSlot + 1, 8 * kSlot, 8 * kSlot + 100, 5 * 1024 * 1024 + 7};
    const std::size_t pieces[] = {1, 4099, 65536, 700000, 3 * 1024 * 1024};
    for (const qsizetype size : sizes) {
        const QByteArray bytes = RandomBytes(size);
        const QString md5 = Reference(bytes, QCryptographicHash::Md5);
        const QString sha256 = Reference(bytes, QCryptographicHash::Sha256);
        for (const bool background : {false, true}) {
            for (const std::size_t piece : pieces) {
                if (piece == 1 && size > kSlot + 1)
                    continue; // byte by byte only where it stays quick
                FileDigests digests(true, true, background);
                for (qsizetype at = 0; at < size; at += static_cast<qsizetype>(piece))
                    digests.Update(bytes.constData() + at, static_cast<std::size_t>(std::min<qsizetype>(piece, size - at)));
                const FileDigests::Result result = digests.Finish();
                EXPECT_EQ(result.md5, md5) << size << " bytes in pieces of " << piece << ", thread " << background;
                EXPECT_EQ(result.sha256, sha256) << size << " bytes in pieces of " << piece << ", thread " << background;
            }
        }
    }
    FileDigests onlyMd5(true, false, true);
    onlyMd5.Update("abc", 3);
    const FileDigests::Result result = onlyMd5.Finish();
    EXPECT_EQ(result.md5, QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_TRUE(result.sha256.isEmpty());
}

// A file given up part way (a stop, a cut before the end) drops its digests without waiting
// for them, with the ring full or half full.
TEST(FileDigests, DroppedPartWayEndsItsThread)
{
    Watchdog watchdog(60, "a digest thread that does not end when dropped");
    const QByteArray bytes = RandomBytes(20 * 1024 * 1024);
    for (const qsizetype handed : {qsizetype(0), qsizetype(100), bytes.size()}) {
        FileDigests digests(true, true, true);
        digests.Update(bytes.constData(), static_cast<std::size_t>(handed));
    } // each destructor must return; the watchdog fails the test if one hangs
}

// The rule received files and the package are judged by: the listed MD5 in either letter
// case, the SHA-256 only as written, a digest not listed not compared.
TEST(FileDigests, ListedDigestsMatchByOneRule)
{
    const FileDigests::Result abc{QStringLiteral("900150983cd24fb0d6963f7d28e17f72"),
                                  QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")};
    const struct {
        QString md5, sha256;
        bool matches;
    } cases[] = {
        {abc.md5, abc.sha256, true},
        {abc.md5.toUpper(), abc.sha256, true},
        {abc.md5, abc.sha256.toUpper(), false},
        {QString(), abc.sha256, true},
        {abc.md5, QString(), true},
        {QString(), QString(), true},
        {QStringLiteral("900150983cd24fb0d6963f7d28e17f7"), QString(), false},
        {abc.md5, QStringLiteral("ba7816bf"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(abc.Matches(c.md5, c.sha256), c.matches) << c.md5.toStdString() << " " << c.sha256.toStdString();
}

// A whole file in one reading: both digests and the size; nothing for what cannot be read.
TEST(FileDigests, OfAFileInOneReading)
{
    IsolatedEnv env;
    const QByteArray bytes = RandomBytes(3 * 1024 * 1024 + 11);
    const QString path = env.WriteFile("f.bin", bytes);
    std::int64_t size = -1;
    const auto both = FileDigests::OfFile(path, true, true, nullptr, &size);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->md5, Reference(bytes, QCryptographicHash::Md5));
    EXPECT_EQ(both->sha256, Reference(bytes, QCryptographicHash::Sha256));
    EXPECT_EQ(size, bytes.size());
    const auto md5 = FileDigests::OfFile(path, true, false, nullptr);
    ASSERT_TRUE(md5);
    EXPECT_EQ(md5->md5, both->md5);
    EXPECT_TRUE(md5->sha256.isEmpty());

    const std::atomic<bool> stopped{true};
    EXPECT_FALSE(FileDigests::OfFile(path, true, true, &stopped));
    EXPECT_FALSE(FileDigests::OfFile(env.Path("missing"), true, true, nullptr));
    EXPECT_FALSE(FileDigests::OfFile(env.Root(), true, true, nullptr)) << "a folder";
}
