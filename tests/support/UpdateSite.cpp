/*
 * Builds an update site on disk for one test: published files go under www/, the folder the server
 * is given, and the XML list naming them is written beside them. Publish() makes the entries that
 * Resource(), InstalledSparseResource() and Package() build on, and WriteList() turns entries into
 * list.xml. MarkInstalled() and Recorded() work through AppDatas objects of their own and take
 * only the game id from store.
 */
#include "support/UpdateSite.h"

#include <filesystem>

#include <QCryptographicHash>
#include <QDir>

namespace {

QString Attr(const QString& text) { return text.toHtmlEscaped(); }

QString ResXml(const UpdateFile& f)
{
    // An empty digest or chunk list leaves its attribute out altogether instead of writing it
    // empty.
    QString optional;
    if (!f.sha256.isEmpty())
        optional += QStringLiteral(" sha256=\"%1\"").arg(Attr(f.sha256));
    if (!f.chunks.isEmpty())
        optional += QStringLiteral(" chunks=\"%1\"").arg(Attr(f.chunks));
    return QStringLiteral("<res file=\"%1\" size=\"%2\" md5=\"%3\" savePath=\"%4\"%5/>")
        .arg(Attr(f.file))
        .arg(f.size)
        .arg(Attr(f.md5), Attr(f.savePath), optional);
}

} // namespace

// env is declared before www in the class, so it is already constructed when Path() is called
// here.
UpdateSite::UpdateSite() : www(env.Path(QStringLiteral("www")))
{
    QDir().mkpath(www);
    server = std::make_unique<OperatorServer>(www);
    store.SetGameID(QStringLiteral("UpdateWindowTest"));
    store.SetGameName(QStringLiteral("Quorvel"));
    store.SetExeFile(QStringLiteral("game.bin"));
    store.SetGameUpdateUrl(server->Url(QStringLiteral("/list.xml")));
}

UpdateFile UpdateSite::Publish(const QString& path, const QByteArray& content, const QString& savePath)
{
    env.WriteFile(QStringLiteral("www/") + path, content);
    return UpdateFile{path, content.size(), Md5Of(content), savePath};
}

UpdateFile UpdateSite::Resource(const QString& name, const QByteArray& content)
{
    return Publish(QStringLiteral("r/") + name, content, env.Path(QStringLiteral("res/") + name));
}

UpdateFile UpdateSite::InstalledSparseResource(const QString& name, std::int64_t size)
{
    // The served file and its MD5 are those of the single byte "x"; only the listed size is
    // raised, and the installed copy is stretched with zeros to match. Comparing sizes therefore
    // finds no difference, and for a size above 1 only the digest tells the two apart.
    UpdateFile f = Resource(name, "x");
    f.size = size;
    std::filesystem::resize_file(env.WriteFile(QStringLiteral("res/") + name, "x").toStdString(), size);
    return f;
}

UpdateFile UpdateSite::Package(const QString& name, const QByteArray& lines, const QString& folder)
{
    // The caller's lines run after game.bin is written, so a failing exit among them still leaves
    // the executable in place.
    const QByteArray script = "#!/bin/sh\n"
                              "# stands in for a self-extracting client package: unpacks beside itself\n"
                              "here=$(dirname \"$0\")\n"
                              "printf 'game executable' > \"$here/game.bin\"\n" +
                              lines;
    UpdateFile f = Publish(QStringLiteral("pkg/") + name, script, env.Path(folder));
    return f;
}

void UpdateSite::WriteList(const UpdateFile& client, const QList<UpdateFile>& resources)
{
    QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n"
                       "  <config url=\"%1\" ver=\"2.0.1\" addtionalParams=\"zone=east;server=7\"/>\n"
                       "  <client>%2</client>\n  <resources>\n    <pack name=\"first_packs\">\n")
            .arg(Attr(ListUrl()), ResXml(client));
    for (const UpdateFile& f : resources)
        xml += QStringLiteral("      ") + ResXml(f) + QLatin1Char('\n');
    xml += QStringLiteral("    </pack>\n  </resources>\n</root>\n");
    env.WriteFile(QStringLiteral("www/list.xml"), xml.toUtf8());
}

void UpdateSite::MarkInstalled(const UpdateFile& client)
{
    // The record goes through a second AppDatas, so no setter of store is called.
    AppDatas writer;
    writer.SetGameID(store.GetGameID());
    writer.SetInstallPath(env.WriteFile(QStringLiteral("Game/game.bin"), "installed"));
    // Older than the 2.0.1 that WriteList() gives, while the MD5 below equals the listed one.
    writer.SetVersion(QStringLiteral("1.0"));
    writer.SetMD5(client.md5);
    writer.WriteInstallInfo();
}

UpdateSite::Record UpdateSite::Recorded()
{
    AppDatas reader;
    reader.SetGameID(store.GetGameID());
    reader.ReadInstallInfo();
    return {reader.GetInstallPath(), reader.GetVersion(), reader.GetMD5()};
}

QString Md5Of(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}
