#pragma once
// The operator server script (tools/operator_server.py) run as a real process on a
// loopback port for one test, serving a folder, with its faults and request records.

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

class OperatorServer {
public:
    explicit OperatorServer(const QString& root); // starts it; check Port() != 0
    ~OperatorServer();

    int Port() const { return m_port; }
    QString Url(const QString& path) const; // "http://127.0.0.1:<port>" + path

    // Adds a fault for a request target ("/d/a.bin"): {"fault": ..., options, "times": n}.
    void Fault(const QString& target, QJsonObject fault);
    int Count(const QString& target);  // requests of that target (without query)
    QJsonArray Requests();             // [{"line", "target", "headers"}], oldest first

private:
    QJsonObject Stats();
    QProcess m_process;
    int m_port = 0;
};
