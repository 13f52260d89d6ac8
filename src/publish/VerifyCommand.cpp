// verify: the published list (and its signature) as a launcher meets it, and every listed
// file as the server gives it, asked on two connections.

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>


#include "app/AppDatas.h"
#include "publish/Args.h"
#include "publish/Commands.h"
#include "publish/Findings.h"
#include "publish/HttpProbe.h"
#include "publish/ListFiles.h"
#include "publish/PublishedList.h"
#include "publish/Usage.h"
#include "update/FileDigests.h"
#include "update/UpdateList.h"
#include "util/Ed25519.h"

namespace {

constexpr int kConnections = 2; // as many as the launcher's download workers

// Gives the first thing wrong with an answer, or an empty string when it is as listed. The order
// matters: connection and status come before the size, and the size before the digests, so an
// error page is reported by its status and not as a file of the wrong size.
QString Describe(const ProbeResult& r, const UpdateFile& f, bool deep)
{
    if (!r.reached)
        return QStringLiteral("unreachable (%1)").arg(r.error);
    if (r.status == 404 || r.status == 410)
        return QStringLiteral("missing (HTTP %1)").arg(r.status);
    if (r.status != 200)
        return QStringLiteral("HTTP %1 instead of 200").arg(r.status);
    // An answer that ran over the limit without announcing a length has no total to name. It has
    // to be caught before the length comparison below, which would report it as giving no length.
    if (r.overLimit && r.length < 0)
        return QStringLiteral("wrong size: more than the listed %1 bytes").arg(f.size);
    if (r.length != f.size)
        return r.length < 0 ? QStringLiteral("no length given (listed size %1)").arg(f.size)
                            : QStringLiteral("wrong size: %1 bytes, listed %2").arg(r.length).arg(f.size);
    if (!deep)
        return QString();
    if (!SameMd5(r.md5, f.md5)) // the case is reported on its own line
        return QStringLiteral("wrong digest: md5 %1, listed %2").arg(r.md5, f.md5);
    // The listed sha256 is optional: when it is empty, the md5 alone decides.
    if (!f.sha256.isEmpty() && r.sha256 != f.sha256)
        return QStringLiteral("wrong digest: sha256 %1, listed %2").arg(r.sha256, f.sha256);
    return QString();
}

} // namespace

int RunVerify(const QStringList& argList)
{
    const Args args = ParseArgs(argList, {QStringLiteral("--key")}, {QStringLiteral("--deep")});
    if (!args.error.isEmpty() || args.plain.size() != 1)
        return UsageError(args.error.isEmpty() ? QStringLiteral("verify takes one URL") : args.error);
    const QString listUrl = args.plain[0];
    const bool deep = args.flags.contains(QStringLiteral("--deep"));
    QByteArray key;
    if (args.Has(QStringLiteral("--key"))) {
        const auto decoded = DecodeEd25519PublicKey(args.Value(QStringLiteral("--key")));
        // A failed decode and an empty result both end here, so past this point an empty key means
        // only that --key was not given.
        if (!decoded || decoded->isEmpty())
            return UsageError(QStringLiteral("--key wants the base64 text of a 32-byte Ed25519 public key"));
        key = *decoded;
    }

    Findings findings;
    HttpProbe probe;
    QByteArray listBytes;
    if (!FetchPublishedList(probe, listUrl, key, findings, listBytes))
        return findings.Print();
    AppDatas store;
    bool readable = false;
    QList<SavePathClash> clashes;
    const QList<UpdateFile> files = AllFiles(listBytes, store, readable, &clashes);
    // Added before the readable test, so that clashes are printed for a refused list too.
    for (const SavePathClash& clash : clashes)
        findings.Add(clash.listedSavePath, clash.Describe());
    if (!readable) {
        // A refused list must not end without a finding: the general one is added when the save
        // path report returns false or nothing has been recorded so far.
        if (!ReportNewPlayerSavePaths(listBytes, store, findings) || findings.Empty())
            findings.Add(listUrl, QStringLiteral("the launcher's reader refuses this list"));
        return findings.Print();
    }
    ReportNewPlayerSavePaths(listBytes, store, findings);
    ReportDigestsFetchedEveryStart(files, findings);
    UpdateList base;
    ParseUpdateList(listBytes, false, store, base);

    // One slot per file, sized before the threads start. A worker writes only the slots of the
    // indexes it has drawn, so the vectors need no lock; findings is left to the main thread,
    // which fills it in list order after the join.
    std::vector<QString> reasons(static_cast<std::size_t>(files.size()));
    std::vector<QString> indexReasons(static_cast<std::size_t>(files.size()));
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> done{0};
    auto work = [&] {
        HttpProbe connection;
        // The atomic next++ gives an index to one worker only. With 3 files, 0 to 2 are shared
        // out, then each of the two workers draws one past the end and stops, leaving next at 5.
        for (qsizetype i; (i = next++) < files.size();) {
            const UpdateFile& f = files[i];
            // Never more than the listed size is read: the rest is the reason.
            const ProbeResult r = connection.Get(base.url + f.file,
                                                 deep ? HttpProbe::Keep::Digests : HttpProbe::Keep::Headers,
                                                 std::max<std::int64_t>(f.size, 0));
            reasons[static_cast<std::size_t>(i)] = Describe(r, f, deep);
            indexReasons[static_cast<std::size_t>(i)] = ChunkIndexProblem(connection, base.url, f);
            // Counted once both slots are written, so the progress shown covers finished files
            // only.
            ++done;
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < kConnections; ++w)
        workers.emplace_back(work);
    while (done < files.size()) {
        ShowProgress(done, files.size(), deep ? "files downloaded and checked" : "files asked for");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A full count does not mean the threads have returned, and destroying a joinable std::thread
    // ends the program.
    for (auto& t : workers)
        t.join();
    EndProgress();
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!reasons[static_cast<std::size_t>(i)].isEmpty())
            findings.Add(files[i].file, reasons[static_cast<std::size_t>(i)]);
        AddChunkIndexFinding(files[i], indexReasons[static_cast<std::size_t>(i)], findings);
    }
    PrintErr(QStringLiteral("%1 files, %2 with problems").arg(files.size()).arg(findings.Count()));
    return findings.Print();
}
