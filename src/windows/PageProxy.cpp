/*
 * Lends the browser's flag variable the system proxy's switches for the lifetime of a scope
 * object, and answers proxy login requests from the same settings. The first browser profile must
 * be made inside that scope.
 */
#include "windows/PageProxy.h"

#include <QAuthenticator>
#include <QWebEnginePage>

#include "util/SystemProxy.h"

namespace {

const char kFlags[] = "QTWEBENGINE_CHROMIUM_FLAGS";

} // namespace

PageProxyScope::PageProxyScope()
{
    // An unset variable and an empty one both read as an empty array; this flag lets the
    // destructor tell them apart.
    m_wasSet = qEnvironmentVariableIsSet(kFlags);
    m_was = qgetenv(kFlags);
    const QStringList switches = SystemProxy::FromEnvironment().BrowserSwitches();
    if (switches.isEmpty())
        return;
    // The switches come last, so they decide over any given before.
    QByteArray flags = m_was.trimmed();
    // Given "--a" and the switches "--b" and "--c", the result is "--a --b --c"; with no earlier
    // flags there is no leading space.
    for (const QString& entry : switches)
        flags += (flags.isEmpty() ? "" : " ") + entry.toUtf8();
    qputenv(kFlags, flags);
}

PageProxyScope::~PageProxyScope()
{
    if (m_wasSet)
        qputenv(kFlags, m_was);
    else
        qunsetenv(kFlags);
}

void AnswerProxyLogins(QWebEnginePage& page)
{
    QObject::connect(&page, &QWebEnginePage::proxyAuthenticationRequired, &page,
                     [](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
                         const auto proxy = SystemProxy::FromEnvironment().ProxyByHost(proxyHost);
                         if (!proxy || (proxy->user.empty() && proxy->password.empty()))
                             return; // no login: the load fails as refused by the proxy
                         authenticator->setUser(QString::fromStdString(proxy->user));
                         authenticator->setPassword(QString::fromStdString(proxy->password));
                     });
}
