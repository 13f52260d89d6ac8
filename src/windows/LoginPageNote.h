#pragma once
// The message that stands in the login page's place while the page cannot be loaded:
// "无法连接登录服务器, 请检查网络后重试" with a "重试" button. It watches the page host's
// loads of web addresses until the page has loaded once: a load that fails (network,
// HTTP error status) or takes longer than the time-out brings it up, and from then on the
// page is asked for again every few seconds, or at once by the button; once the page has
// loaded the message goes for good. The page itself stays hidden until it loads, as the
// host has it.

#include <QTimer>
#include <QWidget>

#include "login/PageLoadWatch.h"

class CHtmlContentDlg;
class QPushButton;
class QWebEngineLoadingInfo;

class LoginPageNote : public QWidget {
    Q_OBJECT
public:
    // Placed over page, in page's parent.
    LoginPageNote(CHtmlContentDlg& page, QWidget* parent);

    QPushButton* RetryButton() const { return m_retryButton; }

private:
    void OnLoading(const QWebEngineLoadingInfo& info);
    void Do(PageLoadWatch::Action action);

    CHtmlContentDlg& m_page;
    PageLoadWatch m_watch;
    QTimer m_timeout;
    QTimer m_retry;
    QPushButton* m_retryButton = nullptr;
};
