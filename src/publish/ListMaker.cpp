#include "publish/ListMaker.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include "publish/Findings.h"
#include "update/FileBlocks.h"
#include "update/CMD5.h"
#include "update/ChunkIndex.h"
#include "update/FileChunks.h"
#include "update/Sha256.h"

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
    const QByteArray bytes = WriteChunkIndex(size, chunks);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        findings.Add(path, out.errorString());
        return QString();
    }
    Sha256 sha;
    sha.Update(bytes.constData(), std::size_t(bytes.size()));
    return sha.HexDigest();
}

// Size, digests and, for a large file, its chunks in one reading of the file.
bool WriteRes(QXmlStreamWriter& xml, const QString& root, const Entry& entry, bool withSha256,
              std::int64_t chunksMinSize, Findings& findings)
{
    CMD5 md5;
    Sha256 sha256;
    std::int64_t size = 0;
    const QString path = QDir(root).filePath(entry.file);
    const bool withChunks = QFileInfo(path).size() >= chunksMinSize;
    ChunkHasher chunks;
    const bool read = ReadFileBlocks(path, nullptr,
                                     [&](const unsigned char* data, std::size_t n) {
                                         size += static_cast<std::int64_t>(n);
                                         md5.Update(data, n);
                                         if (withSha256)
                                             sha256.Update(data, n);
                                         if (withChunks)
                                             chunks.Update(data, n);
                                     });
    if (!read)
        return false;
    md5.Final();
    const QString index = withChunks ? WriteIndex(path, size, chunks.Finish(), findings) : QString();
    xml.writeStartElement(QStringLiteral("res"));
    xml.writeAttribute(QStringLiteral("file"), entry.file);
    xml.writeAttribute(QStringLiteral("size"), QString::number(size));
    xml.writeAttribute(QStringLiteral("md5"), QString::fromStdString(md5.HexDigest()));
    if (withSha256)
        xml.writeAttribute(QStringLiteral("sha256"), sha256.HexDigest());
    if (!index.isEmpty())
        xml.writeAttribute(QStringLiteral("chunks"), index);
    xml.writeAttribute(QStringLiteral("savePath"), entry.savePath);
    xml.writeEndElement();
    return true;
}

// Every regular file under root/sub (no links followed), by path in code-unit order.
QStringList PackFiles(const QString& root, const QString& sub)
{
    QStringList files;
    const QDir base(root);
    QDirIterator it(base.filePath(sub), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << base.relativeFilePath(it.next());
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

std::optional<QByteArray> MakeUpdateList(const ListMakeOptions& o, Findings& findings)
{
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
    if (!WriteRes(xml, o.root, {client, o.saveRoot}, o.sha256, o.chunksMinSize, findings))
        findings.Add(QDir(o.root).filePath(client), QStringLiteral("cannot be read"));
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("resources"));
    for (const auto& [name, sub] : o.packs) {
        const QString folder = QDir(o.root).filePath(sub);
        if (!QFileInfo(folder).isDir()) {
            findings.Add(folder, QStringLiteral("not a folder"));
            continue;
        }
        xml.writeStartElement(QStringLiteral("pack"));
        xml.writeAttribute(QStringLiteral("name"), name);
        for (const QString& file : PackFiles(o.root, sub)) {
            const QString inPack = QDir(folder).relativeFilePath(QDir(o.root).filePath(file));
            if (!WriteRes(xml, o.root, {file, o.saveRoot + inPack}, o.sha256, o.chunksMinSize, findings))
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
