/*
 * Runs a Python proxy script as a child process and learns its port from the first line the script
 * prints. The constructor does the work: Address() uses the port it stored, and Log() reads the
 * file the script was told to write to. RefusingPort() stands apart and needs no child.
 */
#include "support/TestProxy.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>

TestProxy::TestProxy(Kind kind, const QString& logPath) : m_kind(kind), m_log(logPath)
{
    std::vector<std::string> args{LAUNCHER_SOURCE_DIR "/tests/support/proxies.py", "--kind",
                                  kind == Kind::Socks5 ? "socks5" : "http", "--log", logPath.toStdString()};
    if (kind == Kind::RefusingHttp)
        args.push_back("--refuse");
    if (kind == Kind::HttpLogin)
        args.insert(args.end(), {"--login", "tester:pw"});
    m_process = std::make_unique<ChildProcess>("python3", args);
    std::string line;
    // A line such as "PORT 40123" gives 40123. When the child does not start or its line begins
    // otherwise, m_port stays 0.
    if (m_process->Started() && m_process->ReadLine(line, 20000) && line.rfind("PORT ", 0) == 0)
        m_port = std::stoi(line.substr(5));
}

QString TestProxy::Address(const QString& scheme) const
{
    const QString s = !scheme.isEmpty()          ? scheme
                      : m_kind == Kind::Socks5 ? QStringLiteral("socks5h")
                                               : QStringLiteral("http");
    return QStringLiteral("%1://127.0.0.1:%2").arg(s).arg(m_port);
}

QByteArray TestProxy::Log() const
{
    QFile file(m_log);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int RefusingPort()
{
    // A port the system just gave out and took back: nothing listens there now.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    // The zeroed address asks for port 0, so the system picks a free one and getsockname() tells
    // which; after a failure the result stays 0.
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0)
        ::close(s);
    return port;
}
