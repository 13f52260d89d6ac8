/*
 * Judges a published list from the outside, through an HttpProbe, and turns what a launcher would
 * stumble over into findings. FetchPublishedList comes first and hands out the raw bytes, which
 * ReportNewPlayerSavePaths then parses by itself. The digest and chunk index checks work on
 * entries that the caller has already parsed. FetchProblem words the failed requests for both the
 * list and the chunk indexes, so the same failure reads alike in each.
 */
#include "publish/PublishedList.h"

#include <QDateTime>
#include <QSet>

#include "app/AppDatas.h"
#include "publish/Findings.h"
#include "publish/HttpProbe.h"
#include "update/ChunkIndex.h"
#include "update/FileDigests.h"
#include "update/ListCheck.h"
#include "update/UpdateList.h"

namespace {

// The order matters: a status means something only once the server was reached, and a long error
// page is reported by its status, not by its length. An empty text means the body can be used.
QString FetchProblem(const ProbeResult& r, std::int64_t limit)
{
    if (!r.reached)
        return QStringLiteral("unreachable (%1)").arg(r.error);
    if (r.status != 200)
        return QStringLiteral("HTTP %1 instead of 200").arg(r.status);
    if (r.overLimit)
        return QStringLiteral("longer than %1 bytes, the most a launcher takes").arg(limit);
    return QString();
}

} // namespace

bool FetchPublishedList(HttpProbe& probe, const QString& listUrl, const QByteArray& key, Findings& findings,
                        QByteArray& bytes)
{
    const ProbeResult list = probe.Get(listUrl, HttpProbe::Keep::Body, kMaxUpdateListBytes);
    if (const QString problem = FetchProblem(list, kMaxUpdateListBytes); !problem.isEmpty()) {
        findings.Add(listUrl, problem);
        return false;
    }
    // Filled before the signature is judged, so a caller must go by the return value and not by
    // whether bytes holds something.
    bytes = list.body;
    if (key.isEmpty())
        return true;
    const QString sigUrl = SignatureUrl(listUrl);
    const ProbeResult sig = probe.Get(sigUrl, HttpProbe::Keep::Body, kMaxSignatureFileBytes);
    // Only a signature that arrived but is too long is settled here. A failed request or another
    // status becomes an absent signature below, and CheckList decides what that means.
    if (sig.reached && sig.status == 200 && sig.overLimit) {
        findings.Add(sigUrl, FetchProblem(sig, kMaxSignatureFileBytes));
        return false;
    }
    const std::optional<QByteArray> sigFile =
        sig.reached && sig.status == 200 ? std::optional<QByteArray>(sig.body) : std::nullopt;
    const ListVerdict verdict = CheckList(bytes, sigFile, key, 0, QDateTime::currentDateTimeUtc());
    if (!verdict.Proceeds()) {
        findings.Add(sigUrl, verdict.Describe());
        return false; // a launcher would stop here
    }
    return true;
}

// Save paths are expanded here from listedSavePath, against two stores: one with no game installed
// and one with the client in place. The caller's store is copied and stays unchanged.
bool ReportNewPlayerSavePaths(const QByteArray& bytes, const AppDatas& newPlayer, Findings& findings)
{
    UpdateList first, full;
    if (!ParseUpdateListEntries(bytes, false, first) || !ParseUpdateListEntries(bytes, true, full))
        return false;
    AppDatas fresh = newPlayer;
    fresh.SetInstallPath(QStringLiteral("0")); // nothing installed
    UpdateFile client = first.client;
    client.savePath = fresh.ExpandPath(client.listedSavePath);
    const QString clientProblem = SavePathProblem(client, false, fresh);
    if (!clientProblem.isEmpty())
        findings.Add(client.file, QStringLiteral("save path \"%1\" for a new player (\"%2\"): %3")
                                      .arg(client.listedSavePath, client.savePath, clientProblem));
    // Once the client is in, the game's folder is where its package was saved.
    AppDatas installed = fresh;
    installed.SetInstallPath(client.savePath + QStringLiteral("game"));
    QSet<QString> seen;
    for (const UpdateList* list : {&first, &full}) {
        for (const ResourcePack& pack : list->packs) {
            for (UpdateFile f : pack.files) {
                f.savePath = fresh.ExpandPath(f.listedSavePath);
                QString problem = SavePathProblem(f, true, fresh);
                // A resource has to pass with nothing installed before it is tried with the client
                // in. The second test is skipped when the client's own path is bad, because the
                // installed store is built from that path.
                if (problem.isEmpty() && clientProblem.isEmpty()) {
                    f.savePath = installed.ExpandPath(f.listedSavePath);
                    problem = SavePathProblem(f, true, installed);
                }
                const QString line = QStringLiteral("save path \"%1\" for a new player (\"%2\"): %3")
                                         .arg(f.listedSavePath, f.savePath, problem);
                // Both readings can hold the same pack, which would report its files twice. The
                // key includes the whole line, so one file listed with two bad save paths still
                // gets two findings.
                if (!problem.isEmpty() && !seen.contains(f.file + line)) {
                    seen.insert(f.file + line);
                    findings.Add(f.file, line);
                }
            }
        }
    }
    return true;
}

void ReportDigestsFetchedEveryStart(const QList<UpdateFile>& files, Findings& findings)
{
    for (const UpdateFile& f : files) {
        // Lowering changes letters only: "9AB0" is reported, "9ab0" and "9012" are not.
        if (f.md5 != f.md5.toLower())
            findings.Add(f.file, QStringLiteral("md5 \"%1\" has upper-case digits: fetched on every start").arg(f.md5));
    }
}

QString ChunkIndexProblem(HttpProbe& probe, const QString& baseUrl, const UpdateFile& f)
{
    if (f.chunks.isEmpty())
        return QString();
    const ProbeResult r = probe.Get(baseUrl + f.file + QStringLiteral(".chunks"), HttpProbe::Keep::Body,
                                    kMaxChunkIndexBytes);
    QString problem;
    if (r.reached && (r.status == 404 || r.status == 410))
        problem = QStringLiteral("missing (HTTP %1)").arg(r.status);
    else
        problem = FetchProblem(r, kMaxChunkIndexBytes);
    if (problem.isEmpty()) {
        const QString sha256 = FileDigests::OfBytes(r.body, false, true).sha256;
        QString error;
        // The digest is compared before the index is parsed, so a stale index is named as such and
        // not as a malformed one.
        if (sha256 != f.chunks)
            problem = QStringLiteral("not the listed index: sha256 %1, listed chunks=\"%2\"").arg(sha256, f.chunks);
        else if (!ReadChunkIndex(r.body, f.size, &error))
            problem = QStringLiteral("the launcher refuses it (%1)").arg(error);
    }
    // A good index must keep its empty text; with the ending added it would turn into a finding.
    return problem.isEmpty() ? problem : problem + QStringLiteral(": players fetch the whole file");
}

// An empty problem adds nothing, so the answer of ChunkIndexProblem can be passed on as it is.
void AddChunkIndexFinding(const UpdateFile& f, const QString& problem, Findings& findings)
{
    if (!problem.isEmpty())
        findings.Add(f.file + QStringLiteral(".chunks"), problem);
}
