/*
 * Starts the server script as a child process, learns its port from the first line it prints, and
 * controls it over HTTP with libcurl. Faults and resets are posted as JSON, while the counts,
 * sizes and records are each read from a fresh copy of the server's statistics. A failed request
 * is not reported: with no reply the JSON is empty, and the readers give 0 or an empty list.
 */
#include "support/OperatorServer.h"

#include <QJsonDocument>

#include <curl/curl.h>

namespace {

size_t Append(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(size * count));
    // Any other number than the bytes offered would make curl abort the transfer.
    return size * count;
}

QByteArray Call(const QString& url, const QByteArray* postBody)
{
    QByteArray out;
    CURL* c = curl_easy_init();
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    // Keeps curl from using signals, which are process-wide and unsuited to a test with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L); // the test's own server and certificate
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    if (postBody) {
        // curl keeps only the pointer, so the body must live until the transfer is done. The
        // explicit size saves it from looking for a terminating zero.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody->constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    curl_easy_perform(c);
    curl_easy_cleanup(c);
    return out;
}

} // namespace

OperatorServer::OperatorServer(const QString& root, const QStringList& options)
    : m_tls(options.contains(QStringLiteral("--tls-cert")))
{
    // It ends by itself when its standard input closes (with this object, or with the test).
    std::vector<std::string> args{LAUNCHER_TOOLS_DIR "/operator_server.py", "--exit-with-stdin", "--root",
                                  root.toStdString()};
    for (const QString& option : options)
        args.push_back(option.toStdString());
    m_process = std::make_unique<ChildProcess>("python3", args);
    std::string line;
    // "PORT 8123" gives 8123. When the start fails, or the first line is different or late, the
    // port stays 0.
    if (m_process->Started() && m_process->ReadLine(line, 60000) && line.rfind("PORT ", 0) == 0)
        m_port = std::stoi(line.substr(5));
}

// Destroying m_process kills the server if it still runs and waits for it.
OperatorServer::~OperatorServer() = default;

QString OperatorServer::Url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "https" : "http").arg(m_port).arg(path);
}

void OperatorServer::Fault(const QString& target, QJsonObject fault)
{
    // Replaces any "path" the caller has put into its own copy of the fault.
    fault[QStringLiteral("path")] = target;
    const QByteArray body = QJsonDocument(fault).toJson(QJsonDocument::Compact);
    Call(Url(QStringLiteral("/__fault")), &body);
}

void OperatorServer::Reset()
{
    const QByteArray none = "{}";
    Call(Url(QStringLiteral("/__reset")), &none);
}

QJsonObject OperatorServer::Stats()
{
    return QJsonDocument::fromJson(Call(Url(QStringLiteral("/__stats")), nullptr)).object();
}

int OperatorServer::Count(const QString& target)
{
    return Stats()[QStringLiteral("counts")].toObject()[target].toInt();
}

qint64 OperatorServer::Sent(const QString& target)
{
    // Read as a double because toInt() gives 0 for a number beyond the int range; byte counts are
    // exact up to 2^53.
    return static_cast<qint64>(Stats()[QStringLiteral("sent")].toObject()[target].toDouble());
}

QJsonArray OperatorServer::Requests() { return Stats()[QStringLiteral("requests")].toArray(); }

QStringList OperatorServer::TlsErrors()
{
    QStringList out;
    for (const auto& e : Stats()[QStringLiteral("tls_errors")].toArray())
        out << e.toString();
    return out;
}
