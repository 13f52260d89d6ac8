#include "windows/CHtmlContentDlg.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "app/Trace.h"
#include "app/TraceLimiter.h"
#include "login/PageNavigation.h"
#include "login/PageOrigin.h"
#include "util/Folders.h"
#include "util/SplitString.h"
#include "windows/ExitKeys.h"
#include "windows/PageProxy.h"
#include "windows/ScriptBridge.h"

namespace {

// Shown before the first navigation; the picture is taken from the launcher's folder.
const char kPlaceholderPage[] = "<html><head><title></title></head>"
                                "<body id=\"CHtmlContentDlg\" bgcolor=\"LIGHTGREY\" "
                                "background=\"res/skin/htmlBg.jpg\"></body></html>";

// A refused address is traced up to this length (a data: address may carry a whole page).
constexpr int kTracedUrlLength = 1024;

// The browser's own per-user storage: cookies, cache, local storage.
const char kProfileName[] = "LoginPage";

// Silent: the page's script errors and console output go to the trace, never to a
// dialog or to the terminal. Confined: it goes only where the login page may go.
class SilentPage : public QWebEnginePage {
public:
    SilentPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
    {
        // The browser hands an address of a scheme it does not know to the desktop. Under
        // this policy it first asks acceptNavigationRequest below about every such address,
        // from any frame, clicked or not; under the others it hands some over (clicked
        // ones) or refuses without asking (so without a trace).
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // Only the launcher's own loads are typed in.
        const NavigationBy by = type == NavigationTypeTyped ? NavigationBy::Launcher : NavigationBy::Page;
        if (IsNavigationAllowed(url, isMainFrame, by))
            return true;
        TraceText(QStringLiteral("拒绝跳转页面 Url: %1").arg(url.toString().left(kTracedUrlLength)));
        return false;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString& source) override
    {
        // A page may log without end: a few lines a second reach the trace, the rest are counted.
        static TraceLimiter console(20, QStringLiteral("网页脚本"));
        console.Trace(QStringLiteral("网页脚本: %1 (%2:%3)").arg(message, source).arg(line));
    }
};

// A script every document gets at its creation, before its own scripts run.
void AddScript(QWebEnginePage& page, const QString& name, const QString& source, quint32 world,
               bool subFrames)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(subFrames);
    page.scripts().insert(script);
}

QString LastBackslashPiece(const QString& text) { return SplitString(text, QStringLiteral("\\")).last(); }

} // namespace

CHtmlContentDlg::CHtmlContentDlg() = default;

CHtmlContentDlg::~CHtmlContentDlg()
{
    // The page goes before its profile, so the profile can write its storage out.
    delete m_view;
    m_view = nullptr;
    m_page = nullptr;
}

bool CHtmlContentDlg::Create(QWidget* parent)
{
    if (m_bCreated)
        return true;
    m_bCreated = true;
    setParent(parent);
    return OnInitDialog();
}

bool CHtmlContentDlg::OnInitDialog()
{
    EnablePreTranslation();
    {
        const PageProxyScope proxy; // the process's first profile starts the browser
        m_profile = std::make_unique<QWebEngineProfile>(QString::fromLatin1(kProfileName));
    }
    m_view = new QWebEngineView(this);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_page = new SilentPage(m_profile.get(), m_view);
    m_view->setPage(m_page);
    AnswerProxyLogins(*m_page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    TraceText(QStringLiteral("初始化HTML窗口必须"));
    // The channel lives in the launcher's own script world; the page reaches it only
    // through window.external.WebCallMicro.
    auto* channel = new QWebChannel(m_page);
    channel->registerObject(
        CScriptBridge::ObjectName(),
        new CScriptBridge([this](const QString& eventName, const QString& params,
                                 const QString& pageUrl) { OnExternalCall(eventName, params, pageUrl); },
                          channel));
    m_page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    AddScript(*m_page, QStringLiteral("WebCallMicro"), CScriptBridge::PageScript(),
              QWebEngineScript::MainWorld, true);
    AddScript(*m_page, QStringLiteral("WebCallMicroRelay"), CScriptBridge::RelayScript(),
              QWebEngineScript::ApplicationWorld, false);

    connect(m_page, &QWebEnginePage::loadFinished, this,
            [this](bool ok) { OnDocumentComplete(m_page->url(), ok); });
    m_page->setHtml(QString::fromLatin1(kPlaceholderPage),
                    QUrl::fromLocalFile(GetModuleFolder() + QLatin1Char('/')));
    return true;
}

void CHtmlContentDlg::Navigate(const QString& url)
{
    m_strCurrentUrl = url;
    TraceText(QStringLiteral("跳转页面: %1").arg(url));
    if (!url.isEmpty() && m_page)
        m_page->load(QUrl(url));
}

void CHtmlContentDlg::OnDocumentComplete(const QUrl& url, bool ok)
{
    // A failed load shows the browser's error page, not the login page.
    if (!ok || m_strCurrentUrl.isEmpty())
        return;
    const QString loaded = url.toString();
    if (LastBackslashPiece(m_strCurrentUrl) != LastBackslashPiece(loaded)) {
        // The page stays hidden. The two often differ only slightly (a trailing slash, the
        // letter case, a redirect to https), so both are traced.
        TraceText(QStringLiteral("加载的页面与指定的不同, 不显示! 指定: %1, 加载: %2").arg(m_strCurrentUrl, loaded));
        return;
    }
    TraceText(QStringLiteral("页面加载完成！ Url: %1").arg(m_strCurrentUrl));
    if (m_loadedCallback)
        m_loadedCallback();
}

bool CHtmlContentDlg::CanAccessExternal(const QString& pageUrl) const
{
    return IsSameOrigin(pageUrl, m_strCurrentUrl);
}

void CHtmlContentDlg::OnExternalCall(const QString& eventName, const QString& params, const QString& pageUrl)
{
    if (!CanAccessExternal(pageUrl)) {
        TraceText(QStringLiteral("拒绝网页调用 Url: %1, Cmd: %2").arg(pageUrl, eventName));
        return;
    }
    WebCallMicro(eventName, params);
}

void CHtmlContentDlg::WebCallMicro(const QString& eventName, const QString& params)
{
    TraceText(QStringLiteral("网页调用C++ Cmd: %1, Parameters: %2").arg(eventName, params));
    if (!m_eventCallback)
        return;
    const EventCallback callback = m_eventCallback; // the call may replace the callback
    callback(QString(eventName), QString(params));
}

bool CHtmlContentDlg::PreTranslateMessage(QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    return PreTranslateExitKey(event, *this);
}
