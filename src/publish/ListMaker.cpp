#include "publish/ListMaker.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamWriter>

#include "platform/FolderNames.h"
#include "publish/Findings.h"
#include "update/ChunkIndex.h"
#include "update/FileBlocks.h"
#include "update/FileChunks.h"
#include "update/FileDigests.h"

namespace {

struct Entry {
    QString file;     // relative to the root, "/" between folders
    QString savePath;
};

constexpr char kIndexSuffix[] = ".chunks";

// True when the file begins as a chunk index does (one that make wrote).
bool IsChunkIndex(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(16) == "launcher-chunks ";
}

// Writes the index beside the file; the index's SHA-256, or the empty text with a finding.
QString WriteIndex(const QString& filePath, std::int64_t size, const std::vector<ChunkEntry>& chunks,
                   Findings& findings)
{
    const QString path = filePath + QLatin1String(kIndexSuffix);
    if (QFileInfo::exists(path) && !IsChunkIndex(path)) {
        findings.Add(path, QStringLiteral("is not a chunk index; make would replace it (rename it)"));
        return QString();
    }
    // Block digests make the index some 0.03 % of the file; one that would pass the bound
    // the launcher reads keeps its chunks without them.
    QByteArray bytes = WriteChunkIndex(size, chunks, chunks.empty() ? 0 : chunks.front().blockLength);
    if (bytes.size() > kMaxChunkIndexBytes)
        bytes = WriteChunkIndex(size, chunks);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        findings.Add(path, out.errorString());
        return QString();
    }
    return FileDigests::OfBytes(bytes, false, true).sha256;
}

// Size, digests and, for a large file, its chunks in one reading of the file.
bool WriteRes(QXmlStreamWriter& xml, const QString& root, const Entry& entry, bool withSha256,
              std::int64_t chunksMinSize, Findings& findings)
{
    const QString path = QDir(root).filePath(entry.file);
    const bool withChunks = QFileInfo(path).size() >= chunksMinSize;
    // With chunks to cut, the file's digests are taken on a thread of their own meanwhile.
    FileDigests digests(true, withSha256, withChunks);
    std::int64_t size = 0;
    ChunkHasher chunks(BlockLengthFor(QFileInfo(path).size()));
    const bool read = ReadFileBlocks(path, nullptr,
                                     [&](const unsigned char* data, std::size_t n) {
                                         size += static_cast<std::int64_t>(n);
                                         digests.Update(reinterpret_cast<const char*>(data), n);
                                         if (withChunks)
                                             chunks.Update(data, n);
                                     });
    if (!read)
        return false;
    const FileDigests::Result digest = digests.Finish();
    const QString index = withChunks ? WriteIndex(path, size, chunks.Finish(), findings) : QString();
    xml.writeStartElement(QStringLiteral("res"));
    xml.writeAttribute(QStringLiteral("file"), entry.file);
    xml.writeAttribute(QStringLiteral("size"), QString::number(size));
    xml.writeAttribute(QStringLiteral("md5"), digest.md5);
    if (withSha256)
        xml.writeAttribute(QStringLiteral("sha256"), digest.sha256);
    if (!index.isEmpty())
        xml.writeAttribute(QStringLiteral("chunks"), index);
    xml.writeAttribute(QStringLiteral("savePath"), entry.savePath);
    xml.writeEndElement();
    return true;
}

// What an entry found under a pack folder is: a file to list, a folder to go into, or a
// reason it is left out.
QString EntryProblem(const QFileInfo& entry, const QString& file, bool followLinks)
{
    if (entry.isSymLink() && !followLinks)
        return QStringLiteral("a link: not followed without --follow-links");
    if (!entry.exists())
        return entry.isSymLink() ? QStringLiteral("a link to nothing") : QStringLiteral("cannot be read");
    if (entry.isDir())
        return QString();
    if (!entry.isFile())
        return QStringLiteral("not a regular file");
    return FetchNameProblem(file);
}

// Every regular file under folder (and its folders), by path relative to base; what cannot
// be listed goes to findings, named under shownRoot. within: the real folders being gone
// through, so that a link back to one of them ends there.
void CollectFiles(const QDir& base, const QString& shownRoot, const QString& folder, bool followLinks,
                  QSet<QString>& within, QStringList& files, Findings& findings)
{
    const QString real = QDir(folder).canonicalPath();
    if (within.contains(real)) {
        findings.Add(QDir(shownRoot).filePath(base.relativeFilePath(folder)), QStringLiteral("a link back to a folder above it"));
        return;
    }
    within.insert(real);
    // Names that are not UTF-8 cannot be asked for, and the folder's listing below skips them.
    for (const std::string& name : platform::NamesNotUtf8(QDir(folder).absolutePath().toStdU16String()))
        findings.Add(QDir(shownRoot).filePath(base.relativeFilePath(folder)) + u'/' + QString::fromStdString(name),
                     QStringLiteral("its name is not UTF-8: a launcher cannot ask for it"));
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString file = base.relativeFilePath(entry.filePath());
        const QString problem = EntryProblem(entry, file, followLinks);
        if (!problem.isEmpty())
            findings.Add(QDir(shownRoot).filePath(file), problem);
        else if (entry.isDir())
            CollectFiles(base, shownRoot, entry.filePath(), followLinks, within, files, findings);
        else
            files << file;
    }
    within.remove(real);
}

QStringList PackFiles(const QString& root, const QString& shownRoot, const QString& sub, bool followLinks,
                      Findings& findings)
{
    QStringList files;
    QSet<QString> within;
    const QDir base(root);
    CollectFiles(base, shownRoot, base.filePath(sub), followLinks, within, files, findings);
    std::sort(files.begin(), files.end());
    // The index beside a file is make's own output, not a file of the game.
    const auto isIndex = [&](const QString& file) {
        return file.endsWith(QLatin1String(kIndexSuffix)) &&
               std::binary_search(files.begin(), files.end(), file.chopped(int(sizeof kIndexSuffix) - 1)) &&
               IsChunkIndex(base.filePath(file));
    };
    QStringList listed;
    for (const QString& file : files) {
        if (!isIndex(file))
            listed << file;
    }
    return listed;
}

} // namespace

QString DefaultClientSaveRoot(const QString& gameId) { return QStringLiteral("%PersistentDataPath%/") + gameId + u'/'; }

QString FetchNameProblem(const QString& file)
{
    for (const QChar c : file) {
        if (c == u'#' || c == u'?')
            return QStringLiteral("\"%1\" in the name: a launcher cuts the address there").arg(c);
        if (c == u'%')
            return QStringLiteral("\"%\" in the name: a launcher decodes %xx escapes in the address and reads %...% "
                                  "in the save path as a variable");
        if (c == u' ')
            return QStringLiteral("a blank in the name: a launcher sends it as \"+\", which a static server takes "
                                  "as itself (404)");
        if (c == u'\\')
            return QStringLiteral("a backslash in the name: a folder separator on players' machines");
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("a control character in the name");
        if (c.unicode() > 0x7f)
            return QStringLiteral("a character beyond ASCII in the name: a launcher sends it in GBK, which a "
                                  "static server serving UTF-8 names answers with 404");
    }
    return QString();
}

std::optional<QByteArray> MakeUpdateList(const ListMakeOptions& o, Findings& findings)
{
    // Relative to the current folder, once: every path below is joined to it.
    const QString root = QDir(o.root).absolutePath();
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("root"));
    xml.writeStartElement(QStringLiteral("config"));
    xml.writeAttribute(QStringLiteral("url"), o.url);
    xml.writeAttribute(QStringLiteral("ver"), o.ver);
    xml.writeAttribute(QStringLiteral("addtionalParams"), o.params);
    xml.writeAttribute(QStringLiteral("serial"), QString::number(o.serial));
    if (!o.expires.isEmpty())
        xml.writeAttribute(QStringLiteral("expires"), o.expires);
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("client"));
    const QString client = QDir::cleanPath(o.client);
    const QString shownClient = QDir(o.root).filePath(client);
    // What the command line names is taken as it is, a link included.
    if (const QString problem = FetchNameProblem(client); !problem.isEmpty())
        findings.Add(shownClient, problem);
    else if (!WriteRes(xml, root, {client, o.clientSaveRoot.isEmpty() ? o.saveRoot : o.clientSaveRoot}, o.sha256,
                       o.chunksMinSize, findings))
        findings.Add(shownClient, QStringLiteral("cannot be read"));
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("resources"));
    for (const auto& [name, sub] : o.packs) {
        const QString folder = QDir(root).filePath(sub);
        const QString shownFolder = QDir(o.root).filePath(sub);
        if (!QFileInfo(folder).isDir()) {
            findings.Add(shownFolder, QStringLiteral("not a folder"));
            continue;
        }
        xml.writeStartElement(QStringLiteral("pack"));
        xml.writeAttribute(QStringLiteral("name"), name);
        for (const QString& file : PackFiles(root, o.root, sub, o.followLinks, findings)) {
            const QString inPack = QDir(folder).relativeFilePath(QDir(root).filePath(file));
            if (!WriteRes(xml, root, {file, o.saveRoot + inPack}, o.sha256, o.chunksMinSize, findings))
                findings.Add(QDir(o.root).filePath(file), QStringLiteral("cannot be read"));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (!findings.Empty())
        return std::nullopt;
    return out;
}
