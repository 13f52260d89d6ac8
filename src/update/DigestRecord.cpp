/*
 * Turns a map of file identities and digests into a line-based text record and back. The writer
 * puts down a header, the install folder, one line per file and a last line holding the entry
 * count and an MD5 of all before it; the reader checks these and gives back nothing as soon as one
 * fails. Both sides share the path and digest helpers, so a change to the line format has to be
 * made in both. The record's own modification time comes back with the entries, and IsRacy weighs
 * a file's change time against it.
 */
#include "update/DigestRecord.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <QDir>
#include <QFileInfo>

#include "platform/Folders.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"
#include "update/FileDigests.h"
#include "util/JoinPath.h"

namespace {

// The first line; a record of any other version is ignored.
constexpr char kHeader[] = "launcher-digest-record 1";
// Applied when reading and when writing, so that no record is written that a later read would
// refuse for its size.
constexpr std::int64_t kMaxRecordBytes = 64LL * 1024 * 1024;
constexpr std::int64_t kSecond = 1000000000;

// The length must match exactly and upper-case digits fail, so each digest has only one accepted
// spelling.
bool IsLowerHex(QByteArrayView text, qsizetype length)
{
    if (text.size() != length)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

QByteArray Md5Hex(QByteArrayView bytes)
{
    return FileDigests::OfBytes(bytes, true, false).md5.toLatin1();
}

// Paths are written as the hex digits of their UTF-8 bytes: any character may be in one.
QByteArray PathField(const QString& path) { return path.toUtf8().toHex(); }

// Gives -1 for anything but a lower-case hex digit, which lets PathFrom refuse the field.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The path of a field; buffer is reused from line to line.
std::optional<QString> PathFrom(QByteArrayView field, QByteArray& buffer)
{
    // Each byte takes two digits, so an odd length cannot be a path; "2f61" gives the two bytes of
    // "/a".
    if (field.isEmpty() || field.size() % 2 != 0)
        return std::nullopt;
    buffer.resize(field.size() / 2);
    for (qsizetype i = 0; i < buffer.size(); ++i) {
        const int hi = HexValue(field[2 * i]);
        const int lo = HexValue(field[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        buffer[i] = static_cast<char>(hi * 16 + lo);
    }
    return QString::fromUtf8(buffer);
}

// The whole field must be the number: from_chars stops at the x of "12x" and reports no error, so
// the end is compared too. A value too large for the type comes back as an error.
template <typename Number>
std::optional<Number> NumberFrom(QByteArrayView field)
{
    Number n{};
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), n);
    if (field.isEmpty() || error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return n;
}

// One entry: path device inode size modified changed md5 sha256 ("-" when none).
bool ParseEntry(QByteArrayView line, RememberedFiles& files, QByteArray& buffer)
{
    QByteArrayView f[8];
    int count = 0;
    qsizetype start = 0;
    // Runs one step past the last character so that the end of the line closes the last field as a
    // space would. Two spaces in a row give an empty field, which the checks below refuse.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            // A ninth field is refused before it could be stored past the end of the array.
            if (count == 8)
                return false;
            f[count++] = line.sliced(start, i - start);
            start = i + 1;
        }
    }
    if (count != 8)
        return false;
    const auto path = PathFrom(f[0], buffer);
    const auto device = NumberFrom<std::uint64_t>(f[1]);
    const auto inode = NumberFrom<std::uint64_t>(f[2]);
    const auto size = NumberFrom<std::int64_t>(f[3]);
    const auto modified = NumberFrom<std::int64_t>(f[4]);
    const auto changed = NumberFrom<std::int64_t>(f[5]);
    // Only the SHA-256 may be "-"; an entry without an MD5 is refused, and one bad entry makes the
    // reader drop the whole record.
    if (!path || !device || !inode || !size || *size < 0 || !modified || !changed || !IsLowerHex(f[6], 32) ||
        (f[7] != "-" && !IsLowerHex(f[7], 64)))
        return false;
    RememberedFile file;
    file.identity = {*device, *inode, *size, *modified, *changed};
    file.md5 = QString::fromLatin1(f[6]);
    if (f[7] != "-")
        file.sha256 = QString::fromLatin1(f[7]);
    return files.emplace(*path, std::move(file)).second; // a path twice: not a record of ours
}

} // namespace

QString DigestRecordPath(const QString& gameId)
{
    const QString data = QString::fromStdU16String(platform::GetDataHome());
    // The id becomes one folder name in the path, so separators and the dot names, which would
    // lead to another folder, give no path at all.
    if (data.isEmpty() || gameId.isEmpty() || gameId.contains(QLatin1Char('/')) || gameId.contains(QLatin1Char('\\')) ||
        gameId == QLatin1String(".") || gameId == QLatin1String(".."))
        return QString();
    return JoinPath({data, QStringLiteral("QuorvelGames"), gameId, QStringLiteral("file-digests")});
}

std::optional<DigestRecord> ReadDigestRecord(const QString& path, const QString& installFolder)
{
    if (path.isEmpty() || QFileInfo(path).isSymLink())
        return std::nullopt;
    auto file = platform::InputFile::Open(path.toStdU16String());
    if (!file)
        return std::nullopt;
    const auto identity = file->Identity();
    if (!identity || identity->size > kMaxRecordBytes)
        return std::nullopt;
    // One byte more than the reported size: a file of 100 bytes leaves one of the 101 free and the
    // next read returns 0, while a filled buffer shows that the file has grown.
    QByteArray bytes(static_cast<qsizetype>(identity->size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        const std::int64_t n = file->Read(bytes.data() + filled, static_cast<std::size_t>(bytes.size() - filled));
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        filled += static_cast<qsizetype>(n);
        if (filled == bytes.size())
            return std::nullopt; // grew while read: more than it said
    }
    bytes.truncate(filled);

    // The last line sums up the others: their count and the MD5 of their bytes.
    if (!bytes.endsWith('\n'))
        return std::nullopt;
    const qsizetype lastStart = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;
    const QByteArrayView body = QByteArrayView(bytes).first(lastStart);
    const QByteArrayView trailer = QByteArrayView(bytes).sliced(lastStart, bytes.size() - lastStart - 1);
    if (!trailer.startsWith("end "))
        return std::nullopt;
    // The count lies between "end " and the next space: in "end 12 ..." that space is at 6, so two
    // characters from 4 are read.
    const qsizetype space = trailer.indexOf(' ', 4);
    if (space < 0)
        return std::nullopt;
    const auto count = NumberFrom<std::int64_t>(trailer.sliced(4, space - 4));
    if (!count || trailer.sliced(space + 1) != Md5Hex(body))
        return std::nullopt;

    DigestRecord record;
    record.recordedNs = identity->modifiedNs;
    // The MD5 does not cover the count, so the body's length bounds what is reserved: 6400 bytes
    // allow at most 101 places, whatever the count says. It is only a hint; the exact count is
    // compared after the last line.
    record.files.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(*count, 0, body.size() / 64 + 1)));
    qsizetype at = 0;
    int line = 0;
    QByteArray buffer;
    while (at < body.size()) {
        // The body ends just after a newline, so one is found for every line.
        const qsizetype end = body.indexOf('\n', at);
        const QByteArrayView text = body.sliced(at, end - at);
        at = end + 1;
        if (line == 0) {
            if (text != kHeader)
                return std::nullopt;
        } else if (line == 1) {
            // Compared as written, byte for byte: another spelling of the same folder makes the
            // record count as another install's.
            if (!text.startsWith("install ") || text.sliced(8) != QByteArrayView(PathField(installFolder)))
                return std::nullopt;
        } else if (!ParseEntry(text, record.files, buffer)) {
            return std::nullopt;
        }
        ++line;
    }
    if (line < 2 || static_cast<std::int64_t>(record.files.size()) != *count)
        return std::nullopt;
    return record;
}

bool WriteDigestRecord(const QString& path, const QString& installFolder, const RememberedFiles& files)
{
    if (path.isEmpty())
        return false;
    const QString folder = FolderOf(path);
    // Makes only the folders above the record's own, which is left to MakePrivateFolder.
    QDir().mkpath(FolderOf(folder));
    if (!platform::MakePrivateFolder(folder.toStdU16String()))
        return false;

    // In path order, so that the same knowledge always gives the same record.
    std::vector<const RememberedFiles::value_type*> entries;
    entries.reserve(files.size());
    for (const auto& entry : files) {
        // An entry without a full MD5 is left out, since ParseEntry would refuse its line and the
        // whole record with it.
        if (IsLowerHex(entry.second.md5.toLatin1(), 32))
            entries.push_back(&entry);
    }
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });

    QByteArray body = QByteArray(kHeader) + "\ninstall " + PathField(installFolder) + '\n';
    body.reserve(body.size() + static_cast<qsizetype>(entries.size()) * 200);
    for (const auto* entry : entries) {
        const RememberedFile& f = entry->second;
        // A SHA-256 that is not 64 digits is written as "-" and reads back as empty; the entry
        // keeps its identity and MD5.
        const bool sha = IsLowerHex(f.sha256.toLatin1(), 64);
        body += PathField(entry->first) + ' ' + QByteArray::number(f.identity.device) + ' ' +
                QByteArray::number(f.identity.inode) + ' ' + QByteArray::number(f.identity.size) + ' ' +
                QByteArray::number(f.identity.modifiedNs) + ' ' + QByteArray::number(f.identity.changedNs) + ' ' +
                f.md5.toLatin1() + ' ' + (sha ? f.sha256.toLatin1() : QByteArray("-")) + '\n';
    }
    // Counts the entries written, not those passed in, as the reader compares it with the lines it
    // parsed.
    const QByteArray trailer = "end " + QByteArray::number(static_cast<qulonglong>(entries.size())) + ' ' +
                               Md5Hex(body) + '\n';
    if (body.size() + trailer.size() > kMaxRecordBytes)
        return false;
    auto out = platform::OutputFile::Create(path.toStdU16String(), platform::OutputFile::Mode::Replace);
    // Commit is reached only when both writes succeeded.
    return out && out->Write(body.constData(), static_cast<std::size_t>(body.size())) &&
           out->Write(trailer.constData(), static_cast<std::size_t>(trailer.size())) && out->Commit();
}

bool IsRacy(const platform::FileIdentity& identity, std::int64_t recordedNs)
{
    // One time with a fraction is enough to show finer timestamps. With whole seconds and a record
    // of 10.5 s, a change at 9 s is racy (9 >= 8.5) and one at 8 s is not; with fractions, only a
    // change at 10.5 s or later is.
    const bool wholeSeconds = identity.changedNs % kSecond == 0 && identity.modifiedNs % kSecond == 0;
    const std::int64_t granularity = wholeSeconds ? 2 * kSecond : 0;
    return identity.changedNs >= recordedNs - granularity;
}
