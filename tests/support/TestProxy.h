#pragma once
// A proxy on loopback for one test (tests/support/proxies.py): tinyproxy for HTTP, or a
// small SOCKS5 proxy; each logs the requests it passes on.

#include <memory>

#include <QByteArray>
#include <QString>

#include "support/ChildProcess.h"

class TestProxy {
public:
    // RefusingHttp answers every client 403; HttpLogin asks for the login tester:pw (407).
    enum class Kind { Http, RefusingHttp, HttpLogin, Socks5 };
    // Starts it with its log at logPath; check Port() != 0.
    TestProxy(Kind kind, const QString& logPath);

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "socks5h://127.0.0.1:<port>" with the given scheme.
    QString Address(const QString& scheme = QString()) const;
    QByteArray Log() const; // what it logged so far

private:
    Kind m_kind;
    QString m_log;
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
};

// A loopback port where nothing listens: connections to it are refused.
int RefusingPort();
