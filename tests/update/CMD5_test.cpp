/*
 * Checks the MD5 class and the file digest built around it against published digests and against
 * Qt's own implementation. The same input is fed whole, byte by byte and in uneven pieces, because
 * the result must not depend on how the data is split. The file tests write their inputs to disk
 * first and also cover paths that can't be opened, where the answer is an empty text and not a
 * digest.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <QCryptographicHash>
#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

#include "support/TestEnv.h"
#include "update/CMD5.h"
#include "update/FileMD5.h"

namespace {

// The test suite of RFC 1321, appendix A.5.
const struct {
    const char* input;
    const char* digest;
} kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

QByteArray RandomBytes(qsizetype size, unsigned seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same bytes on each run and
    // a failure can be repeated.
    std::mt19937 gen(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = static_cast<char>(gen());
    return out;
}

QString ReferenceMD5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

} // namespace

TEST(CMD5, RfcSuiteWholeAndBytewise)
{
    for (const auto& v : kRfcSuite) {
        CMD5 whole;
        whole.Update(v.input, std::strlen(v.input));
        whole.Final();
        EXPECT_EQ(whole.HexDigest(), v.digest) << v.input;

        // For the empty input the loop makes no Update call at all, so Final must also work on a
        // fresh object.
        CMD5 bytewise;
        for (const char* p = v.input; *p; ++p)
            bytewise.Update(p, 1);
        bytewise.Final();
        EXPECT_EQ(bytewise.HexDigest(), v.digest) << v.input;
    }
}

TEST(CMD5, UnevenPiecesMatchReference)
{
    const QByteArray data = RandomBytes(5000, 7);
    CMD5 md5;
    // Pieces that start and end at every offset within a block.
    qsizetype at = 0;
    // Pieces of 1, 2, 3 and so on up to 99 bytes make 4950, and the last one is cut to the
    // remaining 50.
    for (qsizetype piece = 1; at < data.size(); piece = piece % 131 + 1) {
        const qsizetype n = std::min(piece, data.size() - at);
        md5.Update(data.constData() + at, static_cast<std::size_t>(n));
        at += n;
    }
    md5.Final();
    EXPECT_EQ(QString::fromStdString(md5.HexDigest()), ReferenceMD5(data));
}

TEST(GetFileMD5, RfcSuiteFromFiles)
{
    IsolatedEnv env;
    for (const auto& v : kRfcSuite) {
        const QString path = env.WriteFile(QStringLiteral("v.bin"), QByteArray(v.input));
        // The suite's first row is an empty file: it has a digest, unlike a file that can't be
        // opened, which gives an empty text.
        EXPECT_EQ(GetFileMD5(path), QString::fromLatin1(v.digest)) << v.input;
    }
}

// Lengths around the padding boundary (56 mod 64), the block size and the reader's
// 256 KiB read size, against an independent implementation.
TEST(GetFileMD5, LengthsAroundBoundariesMatchReference)
{
    IsolatedEnv env;
    const qsizetype read = 256 * 1024;
    // Padding adds one byte and an 8-byte length: 55 + 1 + 8 = 64 just fits a block, while 56
    // needs another one. 119 and 120 are the same pair one block later. The last size takes three
    // full reads and a partial one.
    for (qsizetype size : {qsizetype{1}, qsizetype{55}, qsizetype{56}, qsizetype{57}, qsizetype{63},
                           qsizetype{64}, qsizetype{65}, qsizetype{119}, qsizetype{120}, qsizetype{128},
                           read - 1, read, read + 1, 3 * read + 4097}) {
        const QByteArray data = RandomBytes(size, static_cast<unsigned>(size));
        const QString path = env.WriteFile(QStringLiteral("f.bin"), data);
        EXPECT_EQ(GetFileMD5(path), ReferenceMD5(data)) << size;
    }
}

TEST(GetFileMD5, OpensNativePathsOutsideAnyCodePage)
{
    IsolatedEnv env;
    const QByteArray data = "content";
    const QString path = env.WriteFile(QStringLiteral("资源/ファイル ü €.pak"), data);
    EXPECT_EQ(GetFileMD5(path), ReferenceMD5(data));
}

TEST(GetFileMD5, EmptyTextWhenNothingReadable)
{
    IsolatedEnv env;
    const QString fifo = env.Path(QStringLiteral("pipe"));
    // Readable by its owner, so the permissions can't be what makes the result empty. A plain open
    // for reading would wait here until a writer came.
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    const QString locked = env.WriteFile(QStringLiteral("locked"), "x");
    ::chmod(locked.toUtf8().constData(), 0);

    EXPECT_EQ(GetFileMD5(env.Path(QStringLiteral("missing"))), QString());
    EXPECT_EQ(GetFileMD5(env.Root()), QString()) << "a folder";
    EXPECT_EQ(GetFileMD5(QString()), QString());
    EXPECT_EQ(GetFileMD5(fifo), QString()) << "a pipe without writer must neither block nor hash";
    if (::geteuid() != 0) { // root reads regardless of the mode
        EXPECT_EQ(GetFileMD5(locked), QString());
    }
}

// The expected text is also the digest of an empty file, so a caller can't tell the two apart from
// the result alone.
TEST(GetFileMD5, ReadErrorGivesDigestOfBytesReadSoFar)
{
    // Reading this process's memory from offset 0 fails at once with an I/O error: the
    // digest of nothing, not the empty text of an unopenable file.
    EXPECT_EQ(GetFileMD5(QStringLiteral("/proc/self/mem")), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}
