#include "publish/ListMaker.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QXmlStreamWriter>

#include "publish/Findings.h"
#include "update/FileBlocks.h"
#include "update/CMD5.h"
#include "update/Sha256.h"

namespace {

struct Entry {
    QString file;     // relative to the root, "/" between folders
    QString savePath;
};

// Size and digests in one reading of the file.
bool WriteRes(QXmlStreamWriter& xml, const QString& root, const Entry& entry, bool withSha256)
{
    CMD5 md5;
    Sha256 sha256;
    std::int64_t size = 0;
    const bool read = ReadFileBlocks(QDir(root).filePath(entry.file), nullptr,
                                     [&](const unsigned char* data, std::size_t n) {
                                         size += static_cast<std::int64_t>(n);
                                         md5.Update(data, n);
                                         if (withSha256)
                                             sha256.Update(data, n);
                                     });
    if (!read)
        return false;
    md5.Final();
    xml.writeStartElement(QStringLiteral("res"));
    xml.writeAttribute(QStringLiteral("file"), entry.file);
    xml.writeAttribute(QStringLiteral("size"), QString::number(size));
    xml.writeAttribute(QStringLiteral("md5"), QString::fromStdString(md5.HexDigest()));
    if (withSha256)
        xml.writeAttribute(QStringLiteral("sha256"), sha256.HexDigest());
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
    return files;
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
    if (!WriteRes(xml, o.root, {client, o.saveRoot}, o.sha256))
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
            if (!WriteRes(xml, o.root, {file, o.saveRoot + inPack}, o.sha256))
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
