#include "windows/MainDialog.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "app/Trace.h"
#include "framework/MessageBox.h"
#include "login/DesktopShortcut.h"
#include "login/LoginEvent.h"
#include "login/TrayTip.h"
#include "util/Folders.h"
#include "util/ui/ShellOpen.h"
#include "windows/CHtmlContentDlg.h"
#include "windows/FrameDlg.h"
#include "windows/UpdateDlg.h"

namespace {

// The skin's notification icon, else its window icon; a skin with neither still gets an
// icon the player can find and click.
QIcon NotificationIcon(const SkinConfig& skin)
{
    for (const QString& file : {skin.notifyIcon, skin.icon}) {
        const QIcon icon(file);
        if (!file.isEmpty() && !icon.availableSizes().isEmpty())
            return icon;
    }
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(45, 110, 200));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    return QIcon(picture);
}

} // namespace

MainDialog::MainDialog(AppDatas& store)
    : m_store(store), m_icon(store.m_skin.icon), m_launcher(store, [this] { PostMessage(WM_CLOSE); })
{
    setWindowIcon(m_icon);
}

MainDialog::~MainDialog()
{
    m_bClosing = true;
    Clear();
}

bool MainDialog::OnInitDialog()
{
    // A later launcher hands "Show" to the first and closes; after a failure of the link,
    // whose box has been shown, the launcher closes as well.
    if (!m_link.Start(*this))
        return true;
    CreateDesktopShortcut(GetModuleFilePath(), m_store.GetGameName());
    // On Wayland the taskbar finds the icon through the desktop entry just written.
    QGuiApplication::setDesktopFileName(m_store.GetGameName());
    AddTrayIcon();
    QApplication::setWindowIcon(m_icon); // the login and update windows and every box
    ShowLoginWindowsUnlessUpdating();
    return true;
}

void MainDialog::AddTrayIcon()
{
    TraceText(QStringLiteral("创建托盘图标"));
    m_tray = std::make_unique<QSystemTrayIcon>(NotificationIcon(m_store.m_skin));
    m_tray->setToolTip(TrayTipText(m_store.GetGameName()));
    // A click opens the login windows, the context click the menu: what the icon's
    // callback message (WM_TRAY_NOTIFY) does for a left or right button press.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    ShowLoginWindowsUnlessUpdating();
                else if (reason == QSystemTrayIcon::Context)
                    ShowTrayMenu();
            });
    // Shown in the system tray where the desktop has one; the launcher works the same without.
    m_tray->show();
}

void MainDialog::ShowLoginWindows()
{
    if (m_pFrame)
        return;
    auto* frame = new FrameDlg(m_store.m_skin, this);
    m_pFrame = frame;
    // The login's one entry in the taskbar and the window switcher: the game's name and
    // the skin's icon.
    frame->setWindowTitle(m_store.GetGameName());
    frame->setWindowIcon(m_icon);
    frame->Create();
    CHtmlContentDlg* page = frame->GetHtmlContent();
    page->hide(); // shown once the page has loaded
    frame->GetWidget()->SetCommandCallback([this](WidgetDlg::WIDGETTYPE type) { OnWidgetCommand(type); });
    page->SetEventCallback([this](const QString& name, const QString& params) { OnWebEvent(name, params); });
    page->SetLoadedCallback([this] { OnPageLoaded(); });
    // To the front, the widget over its picture.
    frame->raise();
    frame->GetWidget()->raise();
    frame->GetWidget()->activateWindow();
    TraceText(QStringLiteral("跳转到指定页面"));
    page->Navigate(m_store.m_skin.htmlUrl);
}

void MainDialog::ShowLoginWindowsUnlessUpdating()
{
    // Once the update runs, the login is over: a click, the menu or a second launcher's
    // Show is passed over.
    if (!m_pUpdate)
        ShowLoginWindows();
}

void MainDialog::OnPageLoaded()
{
    if (m_pFrame)
        m_pFrame->GetHtmlContent()->show();
}

void MainDialog::OnWidgetCommand(WidgetDlg::WIDGETTYPE type)
{
    switch (type) {
    case WidgetDlg::WIDGET_MIN:
        if (m_pFrame)
            m_pFrame->showMinimized();
        break;
    case WidgetDlg::WIDGET_CLOSE:
        OnExitRequest(0);
        break;
    case WidgetDlg::WIDGET_HOME:
    case WidgetDlg::WIDGET_PURCHASE:
    case WidgetDlg::WIDGET_FORUM:
    case WidgetDlg::WIDGET_SERVICE:
        ShellOpen(m_store.m_skin.buttons[type].url);
        break;
    }
}

LRESULT MainDialog::OnTrayNotify(WPARAM iconId, LPARAM mouseMessage)
{
    if (iconId != kTrayIconId)
        return 0;
    if (mouseMessage == WM_LBUTTONDOWN) {
        ShowLoginWindowsUnlessUpdating();
    } else if (mouseMessage == WM_RBUTTONDOWN) {
        ShowTrayMenu();
    }
    return 0;
}

int MainDialog::TrackTrayMenu()
{
    if (!m_trayMenu) {
        m_trayMenu = std::make_unique<QMenu>();
        m_trayMenu->addAction(tr("打开"))->setData(ID_TRAY_OPEN);
        m_trayMenu->addAction(tr("退出"))->setData(ID_TRAY_EXIT);
    }
    const QAction* chosen = m_trayMenu->exec(QCursor::pos());
    return chosen ? chosen->data().toInt() : 0;
}

void MainDialog::ShowTrayMenu()
{
    switch (TrackTrayMenu()) {
    case ID_TRAY_EXIT:
        TraceText(QStringLiteral("关闭exe"));
        PostMessage(WM_CLOSE);
        break;
    case ID_TRAY_OPEN:
        ShowLoginWindowsUnlessUpdating();
        break;
    default:
        break;
    }
}

LRESULT MainDialog::OnExitRequest(WPARAM wParam)
{
    if (wParam == 1 || ShowMessageBox(tr("是否退出微端? "), tr("退出"), MbOkCancel) == IdOk) {
        TraceText(QStringLiteral("关闭exe"));
        PostMessage(WM_CLOSE);
    }
    return 0;
}

void MainDialog::OnWebEvent(const QString& eventName, const QString& params)
{
    ::OnWebEvent(eventName, params, m_store, [this] { StartUpdate(); });
}

void MainDialog::StartUpdate()
{
    TraceText(QStringLiteral("启动更新窗口"));
    if (m_pUpdate)
        return;
    m_pUpdate = std::make_unique<UpdateDlg>(this, m_store);
    m_pUpdate->SetStartCallback([this] { OnStartGame(); });
    m_pUpdate->ShowUpdateWindow();
    TraceText(QStringLiteral("关闭登录窗口!"));
    CloseLoginWindows(); // posted: the page that called us is still on the stack
}

void MainDialog::OnStartGame() { m_launcher.OnStartGame(); }

void MainDialog::CloseLoginWindows()
{
    if (!m_pFrame)
        return;
    if (WidgetDlg* widget = m_pFrame->GetWidget())
        widget->PostMessage(WM_CLOSE);
    m_pFrame->PostMessage(WM_CLOSE);
    m_pFrame = nullptr;
}

void MainDialog::OnClose()
{
    if (m_bClosing)
        return;
    m_bClosing = true;
    TraceText(QStringLiteral("响应Close"));
    Clear();
    // The run ends here: every event loop returns, and the process ends with code 0.
    QCoreApplication::exit(0);
}

void MainDialog::Clear()
{
    if (m_bCleared)
        return;
    m_bCleared = true;
    TraceText(QStringLiteral("MainDialog::Launch (), Clear ()"));
    TraceText(QStringLiteral("MainDialog::Launch (), Clear Viewdata"));
    m_link.Clear();
    TraceText(QStringLiteral("关闭主窗口"));
    CloseLoginWindows();
    TraceText(QStringLiteral("撤销系统任务栏"));
    TraceText(QStringLiteral("删除托盘图标"));
    if (m_tray)
        m_tray->hide();
    TraceText(QStringLiteral("关闭更新窗口"));
    if (m_pUpdate)
        m_pUpdate->Shutdown();
}

LRESULT MainDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_bClosing)
        return 0;
    switch (message) {
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_TRAY_NOTIFY:
        return OnTrayNotify(wParam, lParam);
    case WM_EXIT_REQUEST:
        return OnExitRequest(wParam);
    case WM_TIMER:
        m_link.PollLink(static_cast<UINT>(wParam), [this] { ShowLoginWindowsUnlessUpdating(); });
        return 0;
    default:
        return CDialogBase::WindowProc(message, wParam, lParam);
    }
}
