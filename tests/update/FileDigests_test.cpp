#include <gtest/gtest.h>

#include <random>

#include <QByteArray>
#include <QCryptographicHash>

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
