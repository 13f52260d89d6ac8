#include "windows/UpdateDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "app/Trace.h"
#include "controls/CTransparentStatic2.h"
#include "controls/GdipProgressBar.h"
#include "framework/MessageBox.h"
#include "framework/ui/WindowPlacement.h"
#include "update/BusyAnimation.h"
#include "update/DownloadTask.h"
#include "update/UpdateProgress.h"
#include "windows/ExitKeys.h"

namespace {

// The window's size when the skin gives no background picture: 309 x 178 dialog units of
// the dialog font.
constexpr QSize kTemplateSize(463, 289);

} // namespace

UpdateDlg::UpdateDlg(CDialogBase* parent, AppDatas& store) : CDialogBase(parent), m_store(store)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    m_btnStart = new QPushButton(QStringLiteral("Start"), this);
    m_btnStart->setAutoDefault(false);
    m_btnStart->hide();
    connect(m_btnStart, &QPushButton::clicked, this, [this] { m_run->OnStart(); });
    m_clientBar = new GdipProgressBar(this);
    m_resourcesBar = new GdipProgressBar(this);
    m_tips = new CTransparentStatic2(QStringLiteral("Static_Tips"), this);
    // The label reaches over the whole window below its corner; the bars lie above it.
    m_tips->lower();
    OnCreate();
    OnInitDialog();
}

UpdateDlg::~UpdateDlg()
{
    m_bDestroying = true;
    TraceText(QStringLiteral("UpdateDlg::OnDestroy"));
    m_run.reset(); // ends the package run and the downloads
}

void UpdateDlg::OnCreate()
{
    // Sized to the operator's picture and centred on the work area.
    m_background.Load(m_store.m_skin.updateBackground);
    QSize size(m_background.Width(), m_background.Height());
    if (size.isEmpty())
        size = kTemplateSize;
    setGeometry(QRect(CentredOnWorkArea(size), size));
}

void UpdateDlg::OnInitDialog()
{
    TraceText(QStringLiteral("初始化更新窗口"));
    if (!m_store.m_skin.icon.isEmpty())
        setWindowIcon(QIcon(m_store.m_skin.icon));
    const SkinConfig& skin = m_store.m_skin;
    const std::pair<GdipProgressBar*, const SkinProgressBar*> bars[] = {{m_clientBar, &skin.clientBar},
                                                                        {m_resourcesBar, &skin.resourcesBar}};
    for (const auto& [bar, entry] : bars) {
        bar->SetRange(0, 100);
        bar->setGeometry(entry->x, entry->y, entry->width, entry->height);
        bar->LoadImages(entry->bgFile, entry->fgFile);
        bar->SetPosition(0);
        bar->Redraw();
    }
    m_tips->setGeometry(skin.tips.x, skin.tips.y, width(), height());
    m_tips->SetLabelColor(0xFFFFFF);
    m_tips->SetFontSize(skin.tips.fontSize);
    // Loading the face and its glyphs on the first status line of a download would hold
    // the window up for tens of milliseconds: done here, before anything is fetched.
    m_tips->PrepareTexts({SpeedStatusText(JOB_CLIENT, 1234567890, RemainingTimeText(0, 0)),
                          SpeedStatusText(JOB_RESOURCE, 0, QString()), CheckStatusText(0, QString()),
                          QCoreApplication::translate("UpdateRun", "正在解压游戏客户端!"),
                          QStringList{QCoreApplication::translate("UpdateRun", "解压完成!"),
                                      QCoreApplication::translate("UpdateRun", "立即启动游戏!"),
                                      QCoreApplication::translate("UpdateRun", "资源更新完成, 准备启动游戏!")}
                              .join(QLatin1Char(' '))});
    m_tips->show();
    m_tips->SetWindowText(skin.tips.text);
    m_run = std::make_unique<UpdateRun>(m_store, [this](const UpdateViewEvent& e) { OnRunEvent(e); });
}

void UpdateDlg::ShowUpdateWindow()
{
    TraceText(QStringLiteral("显示更新窗口"));
    ShowModeless();
}

void UpdateDlg::Shutdown()
{
    m_run->End();
    PostMessage(WM_CLOSE);
}

void UpdateDlg::OnRunEvent(const UpdateViewEvent& event)
{
    switch (event.what) {
    case UpdateViewEvent::Shown:
        m_clientBar->Redraw();
        m_resourcesBar->Redraw();
        show();
        break;
    case UpdateViewEvent::ClientBar:
        m_clientBar->SetPosition(event.value);
        break;
    case UpdateViewEvent::ResourcesBar:
        m_resourcesBar->SetPosition(event.value);
        break;
    case UpdateViewEvent::BothBarsFull:
        SetBarsFull();
        break;
    case UpdateViewEvent::Status:
        m_tips->SetWindowText(event.text);
        break;
    case UpdateViewEvent::Busy:
        if (event.value)
            SetTimer(TIMER_BUSY, 200);
        else
            KillTimer(TIMER_BUSY);
        break;
    case UpdateViewEvent::Failure:
        ShowMessageBox(event.text, event.caption, MbOk);
        PostExitRequestToParent(*this, 1);
        break;
    case UpdateViewEvent::StartGame:
        if (m_startCallback)
            m_startCallback();
        break;
    }
}

LRESULT UpdateDlg::WindowProc(UINT message, WPARAM wParam, LPARAM)
{
    if (m_bDestroying)
        return 0;
    if (message == WM_TIMER && wParam == TIMER_BUSY)
        m_resourcesBar->SetPosition(NextBusyBarPosition());
    if (message == WM_CLOSE) {
        m_run->End();
        hide();
    }
    return 0;
}

void UpdateDlg::SetBarsFull()
{
    m_clientBar->SetPosition(100);
    m_resourcesBar->SetPosition(100);
}

void UpdateDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_background.Draw(painter, rect());
}

void UpdateDlg::mousePressEvent(QMouseEvent* event)
{
    // Dragged by any point.
    if (!m_drag.Press(*this, *event))
        CDialogBase::mousePressEvent(event);
}

void UpdateDlg::mouseMoveEvent(QMouseEvent* event) { m_drag.Move(*this, *event); }

void UpdateDlg::mouseReleaseEvent(QMouseEvent* event) { m_drag.Release(*event); }

void UpdateDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter does nothing; Esc and Alt+F4 ask the host whether to end the launcher.
    if (!PreTranslateExitKey(event, *this))
        CDialogBase::keyPressEvent(event);
}

void UpdateDlg::closeEvent(QCloseEvent* event)
{
    // The close command: the host asks the user; the window itself stays.
    event->ignore();
    PostExitRequestToParent(*this);
}
