#include "update/JobStart.h"

#include <algorithm>

#include "app/Trace.h"
#include "update/DownloadJob.h"
#include "update/DownloadTask.h"
#include "update/ReceivedFile.h"

namespace {

// Names the proxy an attempt goes through (never its login), or why it cannot.
void TraceProxy(const platform::HttpProxy& proxy)
{
    using Kind = platform::HttpProxy::Kind;
    if (proxy.kind == Kind::System || proxy.kind == Kind::Direct)
        return;
    if (proxy.host.empty())
        TraceText(QStringLiteral("代理设置无法使用, 不下载"));
    else if (!platform::SupportsProxy(proxy.kind))
        TraceText(QStringLiteral("不支持此类代理: %1").arg(QString::fromStdString(proxy.host)));
    else
        TraceText(QStringLiteral("经代理: %1:%2").arg(QString::fromStdString(proxy.host)).arg(proxy.port));
}

} // namespace

bool ClaimSavePath(DownloadJob& job, std::unique_ptr<SavePathClaim>& taken,
                   std::unique_ptr<SavePathClaim>& claim, const std::atomic<bool>& stop)
{
    if (job.kind == JOB_UPDATE_LIST)
        return true;
    if (taken && taken->SavePath() == job.savePath) {
        claim = std::move(taken); // taken with the job
        return true;
    }
    bool waited = false;
    claim = SavePathClaim::Take(job.savePath, stop, waited);
    if (!claim)
        return false;
    // The job that held the path may have placed this very file: then it is there (told
    // only by the listed digests).
    if (waited && !(job.md5.isEmpty() && job.sha256.isEmpty()) &&
        FileMatches(job.savePath, ReceiptRecord{job.url, QString(), job.listedSize, job.md5, job.sha256, QString()},
                    &stop)) {
        TraceText(QStringLiteral("文件已由同一保存位置的下载放好: %1").arg(job.savePath));
        job.joined = true;
    }
    return true;
}

void PrepareFile(DownloadJob& job)
{
    if (job.kind == JOB_UPDATE_LIST || job.receivedFile)
        return;
    job.receivedFile = std::make_shared<ReceivedFile>(
        job.savePath, ReceiptRecord{job.url, QString(), job.listedSize, job.md5, job.sha256, QString()});
    job.received = job.receivedFile->Prepare();
}

platform::HttpGetRequest RequestFor(DownloadJob& job, const ParsedUrl& parts, const QByteArray& path,
                                    std::int64_t rate, const std::atomic<bool>& stop, std::int64_t& from)
{
    platform::HttpGetRequest request = MakeGetRequest(parts, path);
    TraceProxy(request.proxy);
    // Under a cap a body comes as slowly as the cap has it, which the rule on trickles
    // must not take for a poor server.
    if (rate > 0)
        request.lowSpeedBytesPerSecond =
            static_cast<long>(std::min<std::int64_t>(request.lowSpeedBytesPerSecond, rate / 4));
    PrepareFile(job);
    from = 0;
    if (job.receivedFile && job.receivedFile->From() > 0 && job.receivedFile->CoverPrefix(stop)) {
        from = job.receivedFile->From();
        request.rangeFrom = from;
        request.ifRange = job.receivedFile->Validator().toStdString();
        TraceText(QStringLiteral("续传: %1 字节起").arg(from));
    }
    return request;
}
