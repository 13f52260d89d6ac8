/*
 * Receives a download into a dot-named file beside its save path, keeps a JSON record that lets a
 * later run continue it, and moves it into place once digests and a read-back agree. A job calls
 * Prepare, then either CoverPrefix and OpenToContinue or OpenFromStart, then Write for each piece,
 * and ends with Finish or EndFailed. Three fields steer this: m_size counts the bytes in the file,
 * m_hashed those the digests cover, and m_resumable says whether they may be continued; a file is
 * placed only when the two counts agree. PruneReceived and SweepReceived use the same record to
 * clear leftovers.
 */
#include "update/ReceivedFile.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/Trace.h"
#include "platform/FileIdentity.h"
#include "platform/OutputFile.h"
#include "update/FileBlocks.h"
#include "update/Sha256.h"
#include "update/UpdateList.h"

namespace {

constexpr qsizetype kMaxRecordBytes = 64 * 1024;
constexpr qsizetype kMaxNameBytes = 255; // a file name's limit, in UTF-8 bytes (NTFS: 255 UTF-16 units)
// What the longest name made from a received file's name adds to it: the record's fresh
// file ".<.name.part.json>.XXXXXX".
constexpr qsizetype kReceivedNameGrowth = 19;
const QString kPartSuffix = QStringLiteral(".part");
const QString kRecordSuffix = QStringLiteral(".part.json");

qsizetype LastSeparator(const QString& path)
{
    // Without a separator both searches give -1, and so does this: the callers' slash + 1 is then
    // 0 and the whole path counts as the name.
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

// ".<name><suffix>" in the save path's folder; a name too long for that is replaced by its
// digest.
QString Beside(const QString& savePath, const QString& suffix)
{
    const qsizetype slash = LastSeparator(savePath);
    QString name = savePath.mid(slash + 1);
    const QByteArray bytes = name.toUtf8();
    // Measured in UTF-8 bytes, not characters: a name of 236 bytes still fits (236 + 19 = 255),
    // one of 237 gives way to its MD5. The same name gives the same digest, so a later run finds
    // the file again.
    if (bytes.size() + kReceivedNameGrowth > kMaxNameBytes)
        name = FileDigests::OfBytes(bytes, true, false).md5;
    return savePath.left(slash + 1) + QLatin1Char('.') + name + suffix;
}

// A regular file of its own at the path (not a link, folder, pipe or device).
bool IsPlainFile(const QString& path)
{
    const QFileInfo info(path);
    // isFile() follows links, so a link to a regular file has to be ruled out on its own.
    return !info.isSymLink() && info.isFile();
}

void RemovePlainFile(const QString& path)
{
    if (IsPlainFile(path))
        QFile::remove(path);
}

// A validator goes into a request header: printable ASCII only.
bool IsHeaderValue(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return !text.isEmpty() && text.size() <= 512;
}

// The record at its own path; nothing when it cannot be read as one.
std::optional<ReceiptRecord> ReadRecordAt(const QString& path)
{
    if (!IsPlainFile(path))
        return std::nullopt;
    QByteArray bytes;
    bool tooLong = false;
    const bool read = ReadFileBlocks(path, nullptr, [&](const unsigned char* data, std::size_t size) {
        // A block that would pass the limit is dropped and the file marked, so bytes stays within
        // 64 KiB; the mark refuses the record below, as the gathered text has a gap.
        if (bytes.size() + static_cast<qsizetype>(size) > kMaxRecordBytes)
            tooLong = true;
        else
            bytes.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    });
    if (!read || tooLong)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject json = doc.object();
    ReceiptRecord record;
    record.url = json.value(QStringLiteral("url")).toString();
    record.validator = json.value(QStringLiteral("validator")).toString();
    record.md5 = json.value(QStringLiteral("md5")).toString();
    record.sha256 = json.value(QStringLiteral("sha256")).toString();
    record.chunks = json.value(QStringLiteral("chunks")).toString(); // absent in older records
    bool ok = false;
    // The size is kept as text, since a JSON number read as a double is exact only up to 2^53. A
    // missing or non-string field comes back as an empty string, which fails the conversion and so
    // the record.
    record.size = json.value(QStringLiteral("size")).toString().toLongLong(&ok);
    // A file built from a chunk index may have no validator yet: its bytes were checked
    // chunk by chunk instead.
    const bool validatorOk =
        IsHeaderValue(record.validator) || (record.validator.isEmpty() && IsSha256Text(record.chunks));
    if (!ok || record.size <= 0 || record.url.isEmpty() || !validatorOk ||
        (!record.chunks.isEmpty() && !IsSha256Text(record.chunks)))
        return std::nullopt;
    return record;
}

// The save paths claimed by running jobs.
struct Claims {
    std::mutex lock;
    std::condition_variable released;
    std::set<QString> held;
};
Claims& TheClaims()
{
    static Claims claims;
    return claims;
}

bool WriteReceiptRecord(const QString& savePath, const ReceiptRecord& record)
{
    QJsonObject json{{QStringLiteral("url"), record.url},
                     {QStringLiteral("validator"), record.validator},
                     {QStringLiteral("size"), QString::number(record.size)},
                     {QStringLiteral("md5"), record.md5},
                     {QStringLiteral("sha256"), record.sha256}};
    if (!record.chunks.isEmpty())
        json.insert(QStringLiteral("chunks"), record.chunks);
    const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Compact);
    auto file = platform::OutputFile::Create(ReceiptRecordPathFor(savePath).toStdU16String(),
                                             platform::OutputFile::Mode::Replace);
    return file && file->Write(bytes.constData(), static_cast<std::size_t>(bytes.size())) && file->Commit();
}

} // namespace

QString ReceivedPathFor(const QString& savePath) { return Beside(savePath, QStringLiteral(".part")); }
QString ReceiptRecordPathFor(const QString& savePath)
{
    return Beside(savePath, QStringLiteral(".part.json"));
}

std::optional<ReceiptRecord> ReadReceiptRecord(const QString& savePath)
{
    return ReadRecordAt(ReceiptRecordPathFor(savePath));
}

void DiscardReceived(const QString& savePath)
{
    // The record goes first: a received file left alone by an interruption is not continued, as
    // Prepare asks for a record.
    RemovePlainFile(ReceiptRecordPathFor(savePath));
    RemovePlainFile(ReceivedPathFor(savePath));
}

void PruneReceived(const QString& savePath, const ReceiptRecord& entry, bool fetched)
{
    const QString path = ReceivedPathFor(savePath);
    if (!QFileInfo::exists(path) && !QFileInfo::exists(ReceiptRecordPathFor(savePath)))
        return;
    std::optional<ReceiptRecord> record = ReadReceiptRecord(savePath);
    if (record) {
        // The comparison below covers every field, so these two are emptied to match an entry that
        // has neither. What is left, address, size and digests, must be equal, letter case
        // included.
        record->validator.clear();
        record->chunks.clear(); // how the file was received: either way a prefix of the entry
    }
    if (fetched && record && *record == entry)
        return;
    TraceText(QStringLiteral("丢弃已接收的部分文件: %1").arg(path));
    DiscardReceived(savePath);
}

void SweepReceived(const QStringList& savePaths)
{
    std::set<QString> owned;
    std::set<QString> folders;
    for (const QString& savePath : savePaths) {
        owned.insert(ReceiptRecordPathFor(savePath));
        const qsizetype slash = LastSeparator(savePath);
        if (slash >= 0)
            folders.insert(savePath.left(slash + 1));
    }
    for (const QString& folder : folders) {
        // A wildcard filter, not a regular expression: a dot, anything, then ".part.json". Hidden
        // has to be asked for, as names with a leading dot are hidden on Unix and would not be
        // listed.
        const QStringList records = QDir(folder).entryList({QStringLiteral(".*") + kRecordSuffix},
                                                           QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : records) {
            const QString record = folder + name;
            // The name alone is not enough: a file whose content does not read as a record stays,
            // and so does its neighbour.
            if (owned.count(record) || !ReadRecordAt(record))
                continue;
            // Drops the 5 characters by which the suffixes differ: ".a.pak.part.json" becomes
            // ".a.pak.part".
            const QString part = record.chopped(kRecordSuffix.size() - kPartSuffix.size());
            TraceText(QStringLiteral("丢弃已接收的部分文件: %1").arg(part));
            RemovePlainFile(record);
            RemovePlainFile(part);
        }
    }
}

bool FileMatches(const QString& path, const ReceiptRecord& entry, const std::atomic<bool>* stop)
{
    if (!IsPlainFile(path))
        return false;
    if (entry.md5.isEmpty() && entry.sha256.isEmpty())
        return QFileInfo(path).size() == entry.size; // nothing else to compare
    std::int64_t read = 0;
    const auto digests = FileDigests::OfFile(path, !entry.md5.isEmpty(), !entry.sha256.isEmpty(), stop, &read);
    return digests && read == entry.size && digests->Matches(entry.md5, entry.sha256);
}

std::unique_ptr<SavePathClaim> SavePathClaim::Take(const QString& savePath, const std::atomic<bool>& stop,
                                                   bool& waited)
{
    Claims& claims = TheClaims();
    std::unique_lock lock(claims.lock);
    const QString key = SavePathKey(savePath);
    waited = claims.held.count(key) > 0;
    // The wait gives the lock up, so the holder's destructor can erase its key; the key is looked
    // up again after each wake, since a notice may concern another path or another waiter may have
    // been quicker.
    while (claims.held.count(key) > 0) {
        if (stop.load())
            return nullptr;
        // A stop does not wake this: looked at every few milliseconds.
        claims.released.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (stop.load())
        return nullptr;
    claims.held.insert(key);
    return std::unique_ptr<SavePathClaim>(new SavePathClaim(savePath));
}

std::unique_ptr<SavePathClaim> SavePathClaim::TryTake(const QString& savePath)
{
    Claims& claims = TheClaims();
    std::lock_guard lock(claims.lock);
    if (!claims.held.insert(SavePathKey(savePath)).second)
        return nullptr;
    return std::unique_ptr<SavePathClaim>(new SavePathClaim(savePath));
}

SavePathClaim::~SavePathClaim()
{
    Claims& claims = TheClaims();
    {
        std::lock_guard lock(claims.lock);
        claims.held.erase(SavePathKey(m_savePath));
    }
    // All waiters are woken because they share one condition variable whatever their path; waking
    // a single one could reach a job that waits for another path.
    claims.released.notify_all();
}

bool SavePathTakesAFile(const QString& savePath)
{
    const QFileInfo info(savePath);
    // isFile() looks at the link's target, so without the link test a link to a folder would be
    // refused.
    return info.isSymLink() || !info.exists() || info.isFile();
}

bool ContinuesFile(const QString& contentRange, std::int64_t length, std::int64_t from, std::int64_t size)
{
    // "bytes first-last/total", blanks allowed around the parts.
    const QString text = contentRange.trimmed();
    if (!text.startsWith(QLatin1String("bytes ")))
        return false;
    const QString range = text.mid(6).trimmed();
    const qsizetype dash = range.indexOf(QLatin1Char('-'));
    const qsizetype slash = range.indexOf(QLatin1Char('/'));
    if (dash <= 0 || slash <= dash)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    const qlonglong first = range.left(dash).trimmed().toLongLong(&ok1);
    const qlonglong last = range.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&ok2);
    const qlonglong total = range.mid(slash + 1).trimmed().toLongLong(&ok3);
    // With size 1000 and from 400, "400-999/1000" with a length of 600 passes, while an unknown
    // total, "*", fails the conversion. A from of 0 is refused, as nothing would be continued.
    return ok1 && ok2 && ok3 && from > 0 && size > from && first == from && last == size - 1 && total == size &&
           length == size - from;
}

ReceivedFile::ReceivedFile(const QString& savePath, ReceiptRecord entry)
    : m_entry(std::move(entry)), m_savePath(savePath), m_path(ReceivedPathFor(savePath))
{
    // Prepare compares a record whose validator was emptied with m_entry as a whole, so m_entry
    // must have none.
    m_entry.validator.clear();
}

// Defined here because the header only declares OutputFile, and unique_ptr needs the complete type
// to delete it.
ReceivedFile::~ReceivedFile() = default;

namespace {
// Both sides of the comparison in SameOnDisk need the same seed. The checksums stay in memory, so
// they need not hold from one run to the next.
constexpr std::size_t kChecksumSeed = 0x5eed;
std::size_t Checksum(const char* data, std::size_t size)
{
    return qHash(QByteArrayView(data, static_cast<qsizetype>(size)), kChecksumSeed);
}
} // namespace

void ReceivedFile::NoteSegment(const char* data, std::size_t size)
{
    // SameOnDisk steps forward only while bytes are left, so an empty segment at the end would
    // never be passed and a good file would fail.
    if (size > 0)
        m_segments.push_back({size, Checksum(data, size)});
}

// Cuts the disk's blocks at the recorded segment borders. With segments of 100 and 50 bytes and
// blocks of 64 and 86, the first 64 bytes wait in piece, 36 more complete and check the first
// segment, and the last 50 are checked straight from the block.
bool ReceivedFile::SameOnDisk(const std::atomic<bool>* stop) const
{
    std::size_t next = 0; // the segment being compared
    QByteArray piece;     // its bytes so far, when it spans blocks
    bool same = true;
    const bool read = ReadFileBlocks(m_path, stop, [&](const unsigned char* bytes, std::size_t size) {
        auto data = reinterpret_cast<const char*>(bytes);
        while (size > 0 && same) {
            if (next == m_segments.size()) {
                same = false; // more on disk than went in
                break;
            }
            const Segment& segment = m_segments[next];
            const std::size_t take = std::min(size, segment.size - static_cast<std::size_t>(piece.size()));
            if (piece.isEmpty() && take == segment.size) {
                same = Checksum(data, take) == segment.checksum;
            } else {
                piece.append(data, static_cast<qsizetype>(take));
                if (static_cast<std::size_t>(piece.size()) == segment.size) {
                    same = Checksum(piece.constData(), segment.size) == segment.checksum;
                    piece.clear();
                }
            }
            if (piece.isEmpty())
                ++next;
            data += take;
            size -= take;
        }
    });
    // Fewer bytes on disk than went in show up as a leftover piece or as segments not reached.
    return read && same && piece.isEmpty() && next == m_segments.size();
}

void ReceivedFile::ResetDigests()
{
    m_segments.clear();
    m_digests.reset(); // a thread of the earlier digests ends first
    m_digests = std::make_unique<FileDigests>(!m_entry.md5.isEmpty(), !m_entry.sha256.isEmpty(),
                                              m_entry.size >= FileDigests::kBackgroundFrom);
}

std::int64_t ReceivedFile::Prepare()
{
    m_resumable = false;
    m_size = 0;
    m_hashed = -1;
    m_validator.clear();
    // Most files have nothing of an earlier run beside them: two looks, nothing to read.
    m_recordMayBeThere = QFileInfo::exists(ReceiptRecordPathFor(m_savePath));
    if (!m_recordMayBeThere && !QFileInfo::exists(m_path))
        return 0;
    std::optional<ReceiptRecord> record = ReadReceiptRecord(m_savePath);
    const QFileInfo info(m_path);
    // A file built from a chunk index may be whole already (stopped before it was placed):
    // its chunks are read back against the index before it is placed.
    const bool mayBeWhole = record && !record->chunks.isEmpty();
    // For a listed size of 1000, 400 bytes can be continued and 1200 cannot; exactly 1000 counts
    // only with a chunk index, since otherwise no range is left to ask for.
    if (record && IsPlainFile(m_path) && info.size() > 0 &&
        (info.size() < m_entry.size || (mayBeWhole && info.size() == m_entry.size))) {
        m_validator = record->validator;
        m_chunks = record->chunks;
        record->validator.clear();
        record->chunks.clear();
        if (*record == m_entry) {
            // m_hashed is still -1, so OpenToContinue refuses until CoverPrefix has read these
            // bytes.
            m_resumable = true;
            m_size = info.size();
            TraceText(QStringLiteral("继续已接收的文件: %1, %2 字节").arg(m_path).arg(m_size));
            return m_size;
        }
    }
    m_validator.clear();
    m_chunks.clear();
    Discard();
    return 0;
}

bool ReceivedFile::CoverPrefix(const std::atomic<bool>& stop)
{
    if (!m_resumable || m_hashed == m_size)
        return m_resumable;
    ResetDigests();
    std::int64_t read = 0;
    const bool ok = ReadFileBlocks(m_path, &stop, [&](const unsigned char* data, std::size_t size) {
        read += static_cast<std::int64_t>(size);
        m_digests->Update(reinterpret_cast<const char*>(data), size);
        NoteSegment(reinterpret_cast<const char*>(data), size);
    });
    if (ok && read == m_size) {
        m_hashed = m_size;
        return true;
    }
    m_resumable = false; // received from the start instead
    m_hashed = -1;
    return false;
}

bool ReceivedFile::OpenToContinue()
{
    Close();
    // Bytes appended to digests that lack the prefix would end in a wrong result.
    if (!m_resumable || m_hashed != m_size)
        return false;
    m_file = platform::OutputFile::Create(m_path.toStdU16String(), platform::OutputFile::Mode::Resume);
    // The file is opened by path again, so its size may differ from the one counted; m_resumable
    // is left alone here.
    if (!m_file || m_file->Size() != m_size) {
        m_file.reset();
        return false;
    }
    return true;
}

bool ReceivedFile::OpenFromStart(const QString& validator, const QString& chunks)
{
    Close();
    m_resumable = false;
    m_size = 0;
    // 0, not -1: fresh digests are in step with an empty file, and Write moves both counts on
    // together.
    m_hashed = 0;
    m_validator.clear();
    m_chunks.clear();
    RemoveRecord();
    m_file = platform::OutputFile::Create(m_path.toStdU16String(), platform::OutputFile::Mode::InPlace);
    if (!m_file)
        return false;
    ResetDigests();
    const bool fromIndex = IsSha256Text(chunks.toLower());
    if (IsHeaderValue(validator) || fromIndex) {
        ReceiptRecord record = m_entry;
        // An unusable validator is kept as empty, which ReadRecordAt accepts only beside a chunk
        // index.
        record.validator = IsHeaderValue(validator) ? validator : QString();
        record.chunks = fromIndex ? chunks.toLower() : QString();
        // Set before the write, so that RemoveRecord also looks after a failed one.
        m_recordMayBeThere = true;
        m_resumable = WriteReceiptRecord(m_savePath, record);
        if (m_resumable) {
            m_validator = record.validator;
            m_chunks = record.chunks;
        }
    }
    return true;
}

void ReceivedFile::KeepValidator(const QString& validator)
{
    if (!m_resumable || m_chunks.isEmpty() || !IsHeaderValue(validator) || validator == m_validator)
        return;
    ReceiptRecord record = m_entry;
    record.validator = validator;
    record.chunks = m_chunks;
    m_recordMayBeThere = true;
    if (WriteReceiptRecord(m_savePath, record))
        m_validator = validator;
}

bool ReceivedFile::CutTo(std::int64_t length)
{
    Close();
    if (length <= 0) {
        StartOver();
        return true;
    }
    if (!m_resumable || length > m_size)
        return false;
    if (length < m_size && !QFile::resize(m_path, length)) {
        StartOver();
        return false;
    }
    // Cutting 1000 bytes to 600 makes From() 600; digests cannot take bytes back, so the 600 are
    // read anew. An equal length leaves m_hashed valid.
    if (length < m_size) {
        TraceText(QStringLiteral("已接收的文件截回到 %1 字节: %2").arg(length).arg(m_path));
        m_size = length;
        m_hashed = -1; // worked out again by CoverPrefix
    }
    return true;
}

bool ReceivedFile::Write(const char* data, std::size_t size)
{
    if (!m_file || !m_file->Write(data, size)) {
        // What the file holds now is not known: it is received from the start next time.
        m_resumable = false;
        m_hashed = -1;
        return false;
    }
    m_size += static_cast<std::int64_t>(size);
    m_hashed += static_cast<std::int64_t>(size);
    if (m_digests)
        m_digests->Update(data, size);
    // File, digests and segments receive each piece in the same order, which SameOnDisk relies on.
    NoteSegment(data, size);
    return true;
}

void ReceivedFile::Close()
{
    if (m_file)
        m_file->Commit(); // closes; an InPlace or Resume file stays where it is
    m_file.reset();
}

ReceivedFile::Result ReceivedFile::Finish(std::int64_t length, const std::atomic<bool>* stop)
{
    m_placed.reset();
    if (!m_file)
        return Result::NotPlaced;
    // Not merely short: the counts no longer agree, so the bytes are not offered for continuation.
    // The length test after it leaves m_resumable as it was.
    if (m_file->Size() != m_size || m_hashed != m_size || !m_digests) {
        Close();
        m_resumable = false;
        return Result::Short;
    }
    if (m_size != length) {
        Close();
        return Result::Short;
    }
    const FileDigests::Result digests = m_digests->Finish();
    const bool digestsOk = digests.Matches(m_entry.md5, m_entry.sha256);
    m_digests.reset();
    m_hashed = -1; // the digests are spent
    // What is placed is what the disk holds, read back: bytes that reached the file other
    // than through this job (or never reached it) are caught here.
    const bool onDisk = digestsOk && m_file->Size() == m_size && SameOnDisk(stop);
    // A stop ends the read-back early and would look like a mismatch. The file is therefore not
    // discarded here, though From() goes back to 0.
    if (digestsOk && !onDisk && stop && stop->load()) {
        Close();
        m_resumable = false;
        return Result::Short;
    }
    if (!digestsOk || !onDisk) {
        Close();
        TraceText(QStringLiteral("文件校验不符, 丢弃: %1").arg(m_path));
        m_resumable = false;
        Discard();
        return Result::Mismatch;
    }
    const bool placed = m_file->CommitTo(m_savePath.toStdU16String());
    m_file.reset();
    m_resumable = false;
    if (!placed)
        return Result::NotPlaced;
    // Removed only after the move: a record left by an interruption in between has no received
    // file, and Prepare discards it.
    RemoveRecord();
    if (const auto identity = platform::IdentifyFile(m_savePath.toStdU16String()); identity && !digests.md5.isEmpty())
        m_placed = RememberedFile{*identity, digests.md5, digests.sha256};
    return Result::Placed;
}

void ReceivedFile::StartOver()
{
    Close();
    m_resumable = false;
    m_size = 0;
    m_hashed = -1;
    m_validator.clear();
    m_chunks.clear();
    Discard();
}

void ReceivedFile::RemoveRecord()
{
    // The flag saves a look at the disk, so whatever may create a record has to set it first.
    if (m_recordMayBeThere)
        RemovePlainFile(ReceiptRecordPathFor(m_savePath));
    m_recordMayBeThere = false;
}

// Touches only the disk; m_size, m_hashed and m_resumable are the caller's to reset.
void ReceivedFile::Discard()
{
    RemoveRecord();
    RemovePlainFile(m_path);
}

void ReceivedFile::EndFailed()
{
    Close();
    if (!m_resumable || m_size == 0)
        Discard();
}
