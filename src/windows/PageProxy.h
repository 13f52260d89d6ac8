#pragma once
// The login page's browser follows the same proxy variables as the downloads
// (SystemProxy): the browser takes its proxy from its start switches, read from
// QTWEBENGINE_CHROMIUM_FLAGS when the first browser profile of the process is made. While
// a PageProxyScope lives, that variable also carries the proxy switches; it is put back as
// it was afterwards, so that programs the launcher starts do not inherit them.

#include <QByteArray>

class QWebEnginePage;

class PageProxyScope {
public:
    PageProxyScope();
    ~PageProxyScope();
    PageProxyScope(const PageProxyScope&) = delete;
    PageProxyScope& operator=(const PageProxyScope&) = delete;

private:
    bool m_wasSet = false;
    QByteArray m_was;
};

// Answers the page's proxy login requests with the login of the proxy variable naming
// that proxy, when it has one.
void AnswerProxyLogins(QWebEnginePage& page);
