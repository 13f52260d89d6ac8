/*
 * Turns an address into one GET and sums up the answer. Get parses and encodes the address, then
 * hands the connection a sink that sees the body piece by piece and may stop the transfer early.
 * Afterwards Get combines the outcome, the connection's header values and the sink's counters into
 * the result, so the sink must outlive Finish.
 */
#include "publish/HttpProbe.h"

#include "update/DownloadUrl.h"
#include "update/FileDigests.h"

namespace {

class ProbeSink : public platform::HttpBodySink {
public:
    ProbeSink(const platform::HttpConnection& http, HttpProbe::Keep keep, std::int64_t limit)
        : m_http(http), m_keep(keep), m_limit(limit)
    {
    }

    bool OnBody(const char* data, std::size_t size) override
    {
        std::int64_t status = 0, length = -1;
        const bool known = m_http.QueryInfo(platform::HttpInfo::StatusCode, status);
        const bool announced = m_http.QueryInfo(platform::HttpInfo::ContentLength, length);
        if (known && status != 200)
            return false; // nothing of a refusal's body is needed
        // A body of exactly the limit is still accepted; an announced longer one is stopped before
        // any of it is kept.
        if (announced && length > m_limit) {
            m_overLimit = true;
            return false;
        }
        // The length known: nothing more is needed. Without a length, count.
        if (m_keep == HttpProbe::Keep::Headers && announced)
            return false;
        // Compared with the room left, so no sum can overflow. With a limit of 10 and 8 read, a
        // piece of 3 exceeds the 2 left and is dropped whole.
        if (static_cast<std::int64_t>(size) > m_limit - m_read) {
            m_overLimit = true;
            return false;
        }
        m_read += static_cast<std::int64_t>(size);
        if (m_keep == HttpProbe::Keep::Body)
            m_body.append(data, static_cast<qsizetype>(size));
        if (m_keep == HttpProbe::Keep::Digests)
            m_digests.Update(data, size);
        return true;
    }
    bool Cancelled() override { return false; }

    const platform::HttpConnection& m_http;
    const HttpProbe::Keep m_keep;
    const std::int64_t m_limit;
    std::int64_t m_read = 0;
    bool m_overLimit = false;
    QByteArray m_body;
    FileDigests m_digests{true, true, false};
};

} // namespace

ProbeResult HttpProbe::Get(const QString& url, Keep keep, std::int64_t limit)
{
    ProbeResult result;
    ParsedUrl parts;
    QByteArray path;
    // An address that cannot be parsed or encoded ends here, before the connection is used.
    if (!ParseDownloadUrl(url, parts) || !EncodeRequestPath(parts.path, path)) {
        result.error = QStringLiteral("not an address the launcher can fetch");
        return result;
    }
    const platform::HttpGetRequest request = MakeGetRequest(parts, path);

    ProbeSink sink(m_http, keep, limit);
    const platform::HttpOutcome outcome =
        m_http.Begin(request, sink) ? m_http.Finish() : platform::HttpOutcome::Failed;
    std::int64_t status = 0;
    // A stop by the sink is a normal outcome: a 404 with a body ends that way and still counts as
    // reached, with its status.
    if ((outcome != platform::HttpOutcome::Complete && outcome != platform::HttpOutcome::StoppedBySink) ||
        !m_http.QueryInfo(platform::HttpInfo::StatusCode, status)) {
        result.error = outcome == platform::HttpOutcome::TimedOut ? QStringLiteral("timed out")
                                                                  : QString::fromStdString(m_http.LastError());
        return result;
    }
    result.reached = true;
    result.status = static_cast<long>(status);
    result.overLimit = sink.m_overLimit;
    // After a stop the sink's count covers only part of the body, so the announced length is asked
    // for instead.
    if (outcome == platform::HttpOutcome::Complete)
        result.length = sink.m_read;
    else
        m_http.QueryInfo(platform::HttpInfo::ContentLength, result.length);
    result.body = sink.m_body;
    // Digests of a partly read body would describe only its beginning, so they stay empty unless
    // the transfer completed.
    if (keep == Keep::Digests && outcome == platform::HttpOutcome::Complete) {
        const FileDigests::Result digests = sink.m_digests.Finish();
        result.md5 = digests.md5;
        result.sha256 = digests.sha256;
    }
    return result;
}
