// diff: what a player at the old version downloads for the new list, file by file, when
// the launcher reuses the chunks of its old copies, beside what whole files would cost.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "app/AppDatas.h"
#include "publish/Args.h"
#include "publish/Commands.h"
#include "publish/Usage.h"
#include "publish/Findings.h"
#include "publish/ListFiles.h"
#include "update/BlockReuse.h"
#include "update/ChunkIndex.h"
#include "update/FileBlocks.h"
#include "update/FileChunks.h"
#include "update/FileDigests.h"
#include "update/ReusePlan.h"

namespace {

// An old copy as the player has it: its MD5 and its chunks (cut by the launcher's rule),
// and the file itself where it is here, whose blocks the launcher compares too.
struct OldCopy {
    QString md5;
    std::vector<ChunkEntry> chunks;
    QString path;
};

std::optional<OldCopy> ReadOldCopy(const QString& path)
{
    FileDigests md5(true, false, false);
    ChunkHasher hasher;
    if (!QFileInfo(path).isFile() ||
        !ReadFileBlocks(path, nullptr, [&](const unsigned char* data, std::size_t n) {
            md5.Update(reinterpret_cast<const char*>(data), n);
            hasher.Update(data, n);
        }))
        return std::nullopt;
    return OldCopy{md5.Finish().md5, hasher.Finish(), path};
}

QByteArray ReadBytes(const QString& path, qint64 limit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > limit)
        return QByteArray();
    return f.readAll();
}

// The index listed for a file beside the list (its SHA-256 checked): nothing, with the
// reason, when it is missing, altered or refused.
std::optional<std::vector<ChunkEntry>> ListedIndex(const QString& root, const UpdateFile& f, qint64& indexBytes,
                                                   QString& why)
{
    const QByteArray bytes = ReadBytes(QDir(root).filePath(f.file + QStringLiteral(".chunks")), kMaxChunkIndexBytes);
    if (bytes.isEmpty() || FileDigests::OfBytes(bytes, false, true).sha256 != f.chunks) {
        why = QStringLiteral("missing or not the one listed (chunks=\"%1\")").arg(f.chunks);
        return std::nullopt;
    }
    indexBytes = bytes.size();
    return ReadChunkIndex(bytes, f.size, &why);
}

// The old version: a folder with the old files by their `file` path, or an old list with
// its files and indexes beside it, its entries found by save path.
class OldVersion {
public:
    bool Open(const QString& path, AppDatas& store, Findings& findings)
    {
        if (QFileInfo(path).isDir()) {
            m_folder = path;
            return true;
        }
        bool readable = false;
        const QByteArray bytes = ReadBytes(path, kMaxUpdateListBytes);
        for (const UpdateFile& f : AllFiles(bytes, store, readable))
            m_listed.insert(f.listedSavePath, f);
        if (!readable)
            findings.Add(path, QStringLiteral("not a folder, nor an update list the launcher takes"));
        m_folder = QFileInfo(path).path();
        m_isList = true;
        return readable;
    }

    // The player's copy of the new list's file f; nothing when the old version has none.
    // `known` is false when it has one but neither it nor its index can be read here.
    std::optional<OldCopy> Find(const UpdateFile& f, bool& known) const
    {
        known = true;
        if (!m_isList)
            return ReadOldCopy(QDir(m_folder).filePath(f.file));
        const auto listed = m_listed.find(f.listedSavePath);
        if (listed == m_listed.end())
            return std::nullopt;
        OldCopy old{listed->md5, {}, {}};
        if (old.md5 == f.md5)
            return old;
        qint64 unused = 0;
        QString why;
        if (!listed->chunks.isEmpty()) {
            if (auto chunks = ListedIndex(m_folder, *listed, unused, why)) {
                old.chunks = std::move(*chunks);
                const QFileInfo file(QDir(m_folder).filePath(listed->file));
                if (file.isFile() && file.size() == listed->size)
                    old.path = file.filePath();
                return old;
            }
        }
        const auto copy = ReadOldCopy(QDir(m_folder).filePath(listed->file));
        if (copy && copy->md5 == old.md5)
            return copy;
        known = false;
        return old;
    }

private:
    QString m_folder;
    bool m_isList = false;
    QHash<QString, UpdateFile> m_listed; // by the listed save path: where the player's copy is
};

QString Percent(qint64 part, qint64 whole)
{
    return whole > 0 ? QString::number(100.0 * double(part) / double(whole), 'f', 2) : QStringLiteral("0.00");
}

} // namespace

int RunDiff(const QStringList& argList)
{
    const Args args = ParseArgs(argList, {}, {});
    if (!args.error.isEmpty())
        return UsageError(args.error);
    if (args.plain.size() != 2)
        return UsageError(QStringLiteral("diff needs OLD_FOLDER_OR_LIST and NEW_LIST"));
    const QString newPath = args.plain[1];

    AppDatas store;
    Findings findings;
    OldVersion old;
    bool readable = false;
    const QList<UpdateFile> files = AllFiles(ReadBytes(newPath, kMaxUpdateListBytes), store, readable);
    if (!readable)
        findings.Add(newPath, QStringLiteral("not an update list the launcher takes"));
    if (!old.Open(args.plain[0], store, findings) || !readable)
        return findings.Print();

    const QString newRoot = QFileInfo(newPath).path();
    qint64 totalFetch = 0, totalWhole = 0;
    int changed = 0;
    QSet<QString> seen;
    for (const UpdateFile& f : files) {
        if (seen.contains(f.listedSavePath))
            continue; // the same file in two packs is fetched once
        seen.insert(f.listedSavePath);
        bool known = true;
        const auto copy = old.Find(f, known);
        if (copy && copy->md5 == f.md5)
            continue;
        ++changed;
        qint64 fetch = f.size;
        QString note;
        if (!copy) {
            note = QStringLiteral("new file");
        } else if (f.chunks.isEmpty()) {
            note = QStringLiteral("no index: whole file");
        } else if (!known) {
            note = QStringLiteral("old copy not found here: whole file");
        } else {
            qint64 indexBytes = 0;
            QString why;
            if (const auto chunks = ListedIndex(newRoot, f, indexBytes, why)) {
                ReusePlan plan = PlanReuse(*chunks, copy->chunks);
                if (!copy->path.isEmpty())
                    RefineByBlocks(plan, *chunks, copy->path);
                fetch = indexBytes + plan.FetchBytes();
                const int ranges = plan.FetchRequests();
                note = QStringLiteral("index %1 bytes, %2 range%3").arg(indexBytes).arg(ranges).arg(ranges == 1 ? QString() : QStringLiteral("s"));
                if (copy->path.isEmpty() && !chunks->empty() && chunks->front().blockLength != 0)
                    note += QStringLiteral(", whole chunks: the old file is not here to compare blocks");
            } else {
                findings.Add(QDir(newRoot).filePath(f.file + QStringLiteral(".chunks")), why);
                note = QStringLiteral("bad index: whole file");
            }
        }
        totalFetch += fetch;
        totalWhole += f.size;
        PrintOut(QStringLiteral("%1: %2 bytes (%3 %), whole file %4 (%5)")
                     .arg(f.file)
                     .arg(fetch)
                     .arg(Percent(fetch, f.size))
                     .arg(f.size)
                     .arg(note));
    }
    PrintOut(QStringLiteral("total: %1 bytes (%2 %), whole files %3, %4 of %5 files changed")
                 .arg(totalFetch)
                 .arg(Percent(totalFetch, totalWhole))
                 .arg(totalWhole)
                 .arg(changed)
                 .arg(seen.size()));
    return findings.Print();
}
