#pragma once
// The operator server script (tools/operator_server.py) run as a real process on a
// loopback port for one test, serving a folder, with its faults and request records.

#include <memory>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "support/ChildProcess.h"

class OperatorServer {
public:
    // Starts it; check Port() != 0. With "--tls-cert", "--tls-key" in options it speaks HTTPS.
    explicit OperatorServer(const QString& root, const QStringList& options = {});
    ~OperatorServer();

    int Port() const { return m_port; }
    QString Url(const QString& path) const; // "http(s)://127.0.0.1:<port>" + path

    // Adds a fault for a request target ("/d/a.bin"): {"fault": ..., options, "times": n}.
    void Fault(const QString& target, QJsonObject fault);
    void Reset();                      // forgets every fault and count
    int Count(const QString& target);  // requests of that target (without query)
    qint64 Sent(const QString& target); // body bytes sent for that target
    QJsonArray Requests();             // [{"line", "target", "headers"}], oldest first
    QStringList TlsErrors();           // reasons of failed TLS handshakes, oldest first

private:
    QJsonObject Stats();
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
    bool m_tls = false;
};
