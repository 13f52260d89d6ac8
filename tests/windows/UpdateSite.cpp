/*
 * Builds a local update server for window tests: it draws skin pictures, puts files under a www
 * folder, writes the XML list naming them, and writes or reads the install record. Files are
 * published first, because WriteList needs the sizes and MD5s that publishing returns. The store's
 * game ID ties MarkInstalled and Recorded to the same record. The recording host keeps incoming
 * messages for later checks, while the wait helpers keep the event loop running.
 */
#include "UpdateSite.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

std::vector<WPARAM> RecordingHost::ExitRequests() const
{
    std::vector<WPARAM> out;
    for (const auto& [message, wParam] : messages) {
        // WM_USER is 0x400, so this matches 0x402. Repeats are kept: (5, 1), (0x402, 7), (0x402,
        // 7) gives {7, 7}.
        if (message == WM_USER + 2)
            out.push_back(wParam);
    }
    return out;
}

LRESULT RecordingHost::WindowProc(UINT message, WPARAM wParam, LPARAM)
{
    messages.emplace_back(message, wParam);
    return 0;
}

namespace {

QString Picture(const IsolatedEnv& env, const QString& name, QSize size, QColor from, QColor to)
{
    QImage image(size, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    // The painter must let go of the image before it is saved.
    p.end();
    const QString path = env.Path(QStringLiteral("skin/") + name);
    QDir().mkpath(env.Path(QStringLiteral("skin")));
    image.save(path);
    return path;
}

// Keeps quotes, ampersands and angle brackets from breaking a double-quoted attribute: a&b becomes
// a&amp;b.
QString Attr(const QString& text) { return text.toHtmlEscaped(); }

QString ResXml(const UpdateFile& f)
{
    return QStringLiteral("<res file=\"%1\" size=\"%2\" md5=\"%3\" savePath=\"%4\"/>")
        .arg(Attr(f.file))
        .arg(f.size)
        .arg(Attr(f.md5), Attr(f.savePath));
}

} // namespace

UpdateSite::UpdateSite() : www(env.Path(QStringLiteral("www")))
{
    // The folder and the server come first, since the update URL below is asked from the running
    // server object.
    QDir().mkpath(www);
    server = std::make_unique<OperatorServer>(www);
    store.m_strGameID = QStringLiteral("UpdateWindowTest");
    store.m_strGameName = QStringLiteral("Quorvel");
    store.m_strExeFile = QStringLiteral("game.bin");
    store.m_strGameUpdateUrl = server->Url(QStringLiteral("/list.xml"));
    SkinConfig& skin = store.m_skin;
    skin.icon =
        Picture(env, QStringLiteral("icon.png"), QSize(32, 32), QColor(230, 120, 20), QColor(120, 40, 10));
    skin.updateBackground =
        Picture(env, QStringLiteral("update.png"), QSize(480, 270), QColor(18, 40, 78), QColor(70, 20, 60));
    const QString barBg =
        Picture(env, QStringLiteral("bar_bg.png"), QSize(40, 8), QColor(60, 60, 70), QColor(40, 40, 50));
    const QString barFg =
        Picture(env, QStringLiteral("bar_fg.png"), QSize(40, 8), QColor(250, 190, 40), QColor(240, 110, 20));
    skin.clientBar = SkinProgressBar{30, 200, 420, 12, barBg, barFg};
    skin.resourcesBar = SkinProgressBar{30, 222, 420, 6, barBg, barFg};
    skin.tips = SkinTips{30, 170, 0xFFFFFF, -14, QStringLiteral("正在检查更新, 请稍候...")};
}

UpdateFile UpdateSite::Publish(const QString& path, const QByteArray& content, const QString& savePath)
{
    env.WriteFile(QStringLiteral("www/") + path, content);
    // Size and MD5 come from the same bytes that were written, so the list entry matches the
    // served file.
    return UpdateFile{path, content.size(), Md5Of(content), savePath};
}

UpdateFile UpdateSite::Resource(const QString& name, const QByteArray& content)
{
    // For "a.dat" the server path is r/a.dat, while the save path is res/a.dat under the test
    // environment.
    return Publish(QStringLiteral("r/") + name, content, env.Path(QStringLiteral("res/") + name));
}

UpdateFile UpdateSite::Package(const QString& name, const QByteArray& lines, const QString& folder)
{
    // The caller's lines run after game.bin is written and can use $here; empty lines leave just
    // that one file. Unlike Resource, the save path is the folder itself, without the package
    // name.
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
    // Entries keep the order of the list; an empty list leaves an empty pack element.
    for (const UpdateFile& f : resources)
        xml += QStringLiteral("      ") + ResXml(f) + QLatin1Char('\n');
    xml += QStringLiteral("    </pack>\n  </resources>\n</root>\n");
    env.WriteFile(QStringLiteral("www/list.xml"), xml.toUtf8());
}

void UpdateSite::MarkInstalled(const UpdateFile& client)
{
    // A separate object writes the record, so the store's own fields stay unchanged.
    AppDatas writer;
    writer.m_strGameID = store.m_strGameID;
    writer.m_strInstallPath = env.WriteFile(QStringLiteral("Game/game.bin"), "installed");
    writer.m_strVersion = QStringLiteral("1.0");
    // The MD5 is that of the given client although the version, 1.0, is older than the 2.0.1 in
    // the list.
    writer.m_strMD5 = client.md5;
    writer.WriteInstallInfo();
}

UpdateSite::Record UpdateSite::Recorded()
{
    AppDatas reader;
    reader.m_strGameID = store.m_strGameID;
    reader.ReadInstallInfo();
    return {reader.m_strInstallPath, reader.m_strVersion, reader.m_strMD5};
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds returns without
    // processing events.
    while (!pred() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Tested again because the last batch of events may have met the condition just as time ran
    // out; the predicate must therefore bear repeated calls.
    return pred();
}

void Spin(int ms)
{
    QElapsedTimer t;
    t.start();
    // Runs for the full time whatever happens; zero or less returns at once.
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString Md5Of(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}
