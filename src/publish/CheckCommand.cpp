// check: a launcher's data folder read with the launcher's own readers, and what a player
// would meet as a fatal box, a broken or an empty window reported instead.

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "app/AppDatas.h"
#include "login/SkinConfigReader.h"
#include "publish/Args.h"
#include "publish/Commands.h"
#include "publish/Findings.h"
#include "publish/HttpProbe.h"
#include "publish/ListFiles.h"
#include "publish/PublishedList.h"
#include "publish/SkinCheck.h"
#include "publish/Usage.h"
#include "update/ListCheck.h"
#include "update/UpdateList.h"
#include "util/SplitString.h"

namespace {

// A file the launcher would refuse with its box, as a finding on file; true when it reads.
bool Readable(const QString& file, const std::optional<ReadError>& error, Findings& findings)
{
    // The finding quotes the launcher's own box text, and a false result makes the caller skip the
    // checks that need the file's contents.
    if (error)
        findings.Add(file, QStringLiteral("the launcher refuses it: \"%1\"").arg(error->BoxText()));
    return !error;
}

bool IsWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The launcher shows the login page once the browser reports the load of the address it
// was given, compared as text after the last backslash.
QString LastBackslashPiece(const QString& text) { return SplitString(text, QStringLiteral("\\")).last(); }

// The login page as the launcher's browser would load it: no redirect, a success status,
// and the address it ends at compared as the launcher compares it.
QString CheckLoginPage(const QString& configured)
{
    const QUrl url(configured);
    const QString browserUrl = url.toString();
    if (LastBackslashPiece(browserUrl) != LastBackslashPiece(configured))
        return QStringLiteral("the browser reports the address as %1, not as written: the launcher would keep the page hidden")
            .arg(browserUrl);
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // With the manual policy a 3xx answer stays the final reply, so its status and target can be
    // read below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(10000);
    QNetworkReply* reply = manager.get(request);
    // The reply finishes through events, so this loop waits for it. A stalled transfer is aborted
    // by the 10000 ms timeout, which also emits finished, so the wait ends.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Deferred deletion needs an event loop, and none runs again before the return, so reply stays
    // usable below.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) {
        const QUrl target = url.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
        return QStringLiteral("redirects (HTTP %1) to %2: the launcher would keep the page hidden; configure %2")
            .arg(status)
            .arg(target.toString());
    }
    // Without an HTTP response the attribute is unset and toInt() gives 0, so the network error is
    // the reason to show.
    if (status == 0)
        return QStringLiteral("unreachable (%1)").arg(reply->errorString());
    if (status != 200)
        return QStringLiteral("HTTP %1 instead of 200").arg(status);
    return QString();
}

// The list at GameUpdateUrl as this launcher would take it (signature included), and its
// save paths as a player who has never installed the game meets them.
void CheckPublishedList(const AppDatas& store, Findings& findings)
{
    const QString url = store.GetGameUpdateUrl();
    const QByteArray key = store.GetUpdatePublicKey();
    // A note on standard error, which leaves the exit code alone.
    if (!key.isEmpty())
        PrintErr(QStringLiteral("%1: signed lists: the signature is fetched from %2").arg(url, SignatureUrl(url)));
    HttpProbe probe;
    QByteArray bytes;
    if (!FetchPublishedList(probe, url, key, findings, bytes))
        return;
    // The install path is replaced on a copy, so the caller's store keeps its own.
    AppDatas player = store;
    player.SetInstallPath(QStringLiteral("0"));
    // Taken before the clashes are added, so the test below can tell whether something specific
    // was already reported for this list.
    const int before = findings.Count();
    bool readable = false;
    QList<SavePathClash> clashes;
    const QList<UpdateFile> files = AllFiles(bytes, player, readable, &clashes);
    for (const SavePathClash& clash : clashes)
        findings.Add(clash.listedSavePath, clash.Describe());
    UpdateList list;
    // The save path report runs first and its result counts on its own: false gives the general
    // line. Otherwise ParseUpdateList runs only if nothing was added; with one clash the count is
    // before + 1, the parse is skipped and no general line follows the specific one.
    if (!ReportNewPlayerSavePaths(bytes, player, findings) ||
        (findings.Count() == before && !ParseUpdateList(bytes, false, player, list)))
        findings.Add(url, QStringLiteral("the launcher's reader refuses this list"));
    ReportDigestsFetchedEveryStart(files, findings);
    UpdateList entries;
    // The index checks need the url held in the parsed entries, so a list that does not parse ends
    // here.
    if (!readable || !ParseUpdateListEntries(bytes, false, entries))
        return;
    // The probe that fetched the list is passed on for each file, so its connection can be reused.
    for (const UpdateFile& f : files)
        AddChunkIndexFinding(f, ChunkIndexProblem(probe, entries.url, f), findings);
}

} // namespace

int RunCheck(const QStringList& argList)
{
    // No options are declared, so `-x` is a usage error (exit code 2), while a path that is not a
    // folder becomes a finding (exit code 1).
    const Args args = ParseArgs(argList, {}, {});
    if (!args.error.isEmpty() || args.plain.size() != 1)
        return UsageError(args.error.isEmpty() ? QStringLiteral("check takes one DATA_DIR") : args.error);
    const QDir dataDir(args.plain[0]);
    Findings findings;
    if (!dataDir.exists()) {
        findings.Add(args.plain[0], QStringLiteral("not a folder"));
        return findings.Print();
    }
    // As the launcher beside this data folder (<launcher>/data/XOLT) would read it.
    AppDatas store(QDir::cleanPath(dataDir.absolutePath()));
    // Two levels up from the data folder: `/opt/l/data/XOLT` gives `/opt/l`.
    const QString launcherFolder = QDir::cleanPath(dataDir.absoluteFilePath(QStringLiteral("../..")));
    const QString skinPath = dataDir.absoluteFilePath(QStringLiteral("config.xml"));

    // Absence is tested before reading, so it gets its own message instead of the reader's.
    if (!QFileInfo(store.GetGameXmlPath()).isFile()) {
        findings.Add(store.GetGameXmlPath(), QStringLiteral("missing: the launcher would have no game and no update address"));
    } else if (Readable(store.GetGameXmlPath(), store.ReadGameXml(), findings)) {
        // These values are taken only after ReadGameXml gave no error. They are trimmed for the
        // test, so a name made of spaces counts as empty.
        const struct {
            const char* name;
            QString value;
        } required[] = {{"Name", store.GetGameName()}, {"ID", store.GetGameID()}, {"ExeFile", store.GetExeFile()}};
        for (const auto& r : required) {
            if (r.value.trimmed().isEmpty())
                findings.Add(store.GetGameXmlPath(), QStringLiteral("%1 is empty").arg(QLatin1String(r.name)));
        }
        // Only a note: a launcher without a key is not counted as a problem.
        if (store.GetUpdatePublicKey().isEmpty())
            PrintErr(QStringLiteral("%1: no UpdatePublicKey: update lists are not signed").arg(store.GetGameXmlPath()));
        if (!IsWebAddress(store.GetGameUpdateUrl()))
            findings.Add(store.GetGameXmlPath(),
                         QStringLiteral("GameUpdateUrl \"%1\" is not an http or https address").arg(store.GetGameUpdateUrl()));
        else
            CheckPublishedList(store, findings);
    }

    // The skin is checked whatever came of the game's XML, so one run reports on both. The
    // variable is declared out here and assigned in the init part of the condition below, before
    // its error is looked at.
    ReadOutcome<SkinConfig> read;
    if (!QFileInfo(skinPath).isFile()) {
        findings.Add(skinPath, QStringLiteral("missing: the launcher would show an empty window"));
    } else if (read = ReadSkinConfig(launcherFolder + QLatin1Char('/'), skinPath, store);
               Readable(skinPath, read.error, findings)) {
        const SkinConfig& skin = read.value;
        for (const SkinProblem& p : CheckSkin(skin, skinPath))
            findings.Add(p.file, p.reason);
        const QString buttonNames[] = {QStringLiteral("Min"), QStringLiteral("Close"), QStringLiteral("Home"),
                                       QStringLiteral("Purchase"), QStringLiteral("Forum"), QStringLiteral("Service")};
        // Starts at 2, past Min and Close, whose addresses are not looked at. The index also picks
        // from buttonNames, so skin.buttons must not outgrow its six entries.
        for (std::size_t i = 2; i < skin.buttons.size(); ++i) {
            const QString& address = skin.buttons[i].url;
            // A button may have no address; the login page below must have one, since IsWebAddress
            // refuses an empty text.
            if (!address.isEmpty() && !IsWebAddress(address))
                findings.Add(skinPath, QStringLiteral("the %1 button's address \"%2\" is not an http or https address")
                                           .arg(buttonNames[i], address));
        }
        if (!IsWebAddress(skin.htmlUrl)) {
            findings.Add(skinPath, QStringLiteral("the login page address \"%1\" is not an http or https address").arg(skin.htmlUrl));
        } else {
            const QString reason = CheckLoginPage(skin.htmlUrl);
            if (!reason.isEmpty())
                findings.Add(skin.htmlUrl, reason);
        }
    }
    return findings.Print();
}
