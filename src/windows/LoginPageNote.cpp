/*
 * Covers the login page with a message and a retry button when a load fails or takes too long.
 * Browser load signals, two timers and the button are all reported to m_watch, whose answer, an
 * action, is carried out by Do. Do in turn starts timers and navigations that lead to the next
 * report, so the decisions rest in m_watch and the effects in Do.
 */
#include "windows/LoginPageNote.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/Trace.h"
#include "windows/CHtmlContentDlg.h"

LoginPageNote::LoginPageNote(CHtmlContentDlg& page, QWidget* parent) : QWidget(parent), m_page(page)
{
    setObjectName(QStringLiteral("LoginPageNote"));
    // The geometry is copied once; a later move or resize of the page is not followed.
    setGeometry(page.geometry());
    // The placeholder page's light grey, so the panel looks the same before and after.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xD3, 0xD3, 0xD3));
    palette.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    setPalette(palette);

    auto* text = new QLabel(tr("无法连接登录服务器, 请检查网络后重试"), this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    m_retryButton = new QPushButton(tr("重试"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(text);
    layout->addWidget(m_retryButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    hide();

    m_timeout.setSingleShot(true);
    m_timeout.setInterval(PageLoadWatch::kLoadTimeoutMs);
    // Single shot: each showing of the message starts one wait, so one failure leads to one timed
    // retry.
    m_retry.setSingleShot(true);
    m_retry.setInterval(PageLoadWatch::kRetryMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] { Do(m_watch.TimedOut()); });
    connect(&m_retry, &QTimer::timeout, this, [this] { Do(m_watch.RetryDue()); });
    connect(m_retryButton, &QPushButton::clicked, this, [this] { Do(m_watch.RetryDue()); });
    // Needs the page host's view to exist already. Without it no load is reported and nothing here
    // brings the message up.
    if (QWebEngineView* view = page.View())
        connect(view->page(), &QWebEnginePage::loadingChanged, this,
                [this](const QWebEngineLoadingInfo& info) { OnLoading(info); });
}

void LoginPageNote::OnLoading(const QWebEngineLoadingInfo& info)
{
    // Only the operator's addresses count, not the placeholder shown before the first one.
    const QString scheme = info.url().scheme();
    // QUrl keeps the scheme in lower case, so the plain comparison is enough.
    if (m_page.GetCurrentUrl().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        Do(m_watch.LoadStarted());
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        // An error status with a body of its own is a failed login page all the same.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 400)
            Do(m_watch.LoadFailed());
        else
            Do(m_watch.PageLoaded());
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        TraceText(QStringLiteral("登录页面加载失败: %1 (%2)").arg(info.errorString()).arg(info.errorCode()));
        Do(m_watch.LoadFailed());
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // Not a failure: the time-out branch of Do stops the load itself and shows the message on
        // its own.
        break;
    }
}

void LoginPageNote::Do(PageLoadWatch::Action action)
{
    switch (action) {
    case PageLoadWatch::Action::None:
        break;
    case PageLoadWatch::Action::ArmTimeout:
        m_timeout.start();
        break;
    case PageLoadWatch::Action::StopAndShowMessage:
        TraceText(QStringLiteral("登录页面加载超时"));
        if (QWebEngineView* view = m_page.View())
            view->page()->triggerAction(QWebEnginePage::Stop);
        [[fallthrough]];
    case PageLoadWatch::Action::ShowMessage:
        // The time-out belongs to the load that just ended and must not fire during the wait.
        // Starting a running retry timer restarts it, so retries never pile up.
        m_timeout.stop();
        m_retry.start();
        raise();
        show();
        break;
    case PageLoadWatch::Action::Navigate:
        // A click on the button may come before the timer is due; stopping it prevents a second
        // navigation on top of this one.
        m_retry.stop();
        m_page.Navigate(m_page.GetCurrentUrl());
        break;
    case PageLoadWatch::Action::HideMessage:
        m_timeout.stop();
        m_retry.stop();
        hide();
        break;
    }
}
