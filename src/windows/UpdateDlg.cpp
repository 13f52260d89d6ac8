#include "windows/UpdateDlg.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "app/Trace.h"
#include "controls/CTransparentStatic2.h"
#include "controls/GdipProgressBar.h"
#include "framework/MessageBox.h"
#include "framework/WindowPlacement.h"
#include "update/BusyAnimation.h"
#include "update/DiskSpaceCheck.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"
#include "util/FatalError.h"
#include "util/JoinPath.h"
#include "util/ProcessUtils.h"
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
    connect(m_btnStart, &QPushButton::clicked, this, [this] { OnStart(); });
    m_clientBar = new GdipProgressBar(this);
    m_resourcesBar = new GdipProgressBar(this);
    m_tips = new CTransparentStatic2(QStringLiteral("Static_Tips"), this);
    m_downloadInfo = new CTransparentStatic2(QStringLiteral("Static_DownloadInfo"), this, Qt::AlignRight);
    m_downloadInfo->hide();
    // The labels reach over the whole window below their corner; the bars lie above them.
    m_tips->lower();
    m_downloadInfo->lower();
    OnCreate();
    OnInitDialog();
}

UpdateDlg::~UpdateDlg()
{
    m_bDestroying = true; // notices still on their way find nothing to do
    TraceText(QStringLiteral("UpdateDlg::OnDestroy"));
    EndUnpacker();
    KillAutoUnPackProcess();
    m_pDownload.reset();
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
                          SpeedStatusText(JOB_RESOURCE, 0, QString()), QStringLiteral("正在解压游戏客户端!"),
                          QStringLiteral("解压完成! 立即启动游戏! 资源更新完成, 准备启动游戏!")});
    m_tips->show();
    m_tips->SetWindowText(skin.tips.text);
    SetTimer(TIMER_FETCH_LIST, 100);
}

void UpdateDlg::ShowUpdateWindow()
{
    TraceText(QStringLiteral("显示更新窗口"));
    ShowModeless();
}

void UpdateDlg::Shutdown()
{
    EndUnpacker();
    KillAutoUnPackProcess();
    if (m_pDownload)
        m_pDownload->Stop(0);
    PostMessage(WM_CLOSE);
}

LRESULT UpdateDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_bDestroying)
        return 0;
    switch (message) {
    case WM_TIMER:
        OnTimer(static_cast<UINT>(wParam));
        break;
    case WM_UPDATE_BEGIN:
        OnUpdateBegin(static_cast<int>(wParam));
        break;
    case WM_UPDATE_STOP:
        if (m_pDownload)
            m_pDownload->Stop(DownloadManager::kInfinite);
        break;
    case WM_DOWNLOAD_FINISHED:
        OnDownloadFinished(reinterpret_cast<DownloadJob*>(lParam));
        break;
    case WM_DOWNLOAD_PROGRESS:
        OnDownloadProgress(static_cast<int>(wParam), reinterpret_cast<DownloadJob*>(lParam));
        break;
    case WM_DOWNLOAD_ALLDONE:
        OnAllDone(static_cast<int>(wParam));
        break;
    case WM_DOWNLOAD_ERROR:
        TraceText(QStringLiteral("下载失败!!!"));
        break;
    case WM_UNPACK_FINISHED:
        OnUnpackFinished();
        break;
    case WM_CLOSE:
        OnClose();
        break;
    default:
        break;
    }
    return 0;
}

void UpdateDlg::OnTimer(UINT id)
{
    switch (id) {
    case TIMER_FETCH_LIST:
        KillTimer(TIMER_FETCH_LIST);
        FetchList();
        break;
    case TIMER_SPEED:
        ShowTips(m_progress.SpeedTick());
        m_clientBar->SetPosition(m_progress.Progress());
        break;
    case TIMER_BUSY:
        m_resourcesBar->SetPosition(NextBusyBarPosition());
        break;
    case TIMER_START_GAME:
        KillTimer(TIMER_START_GAME);
        if (m_flow.HasFailed())
            break;
        TraceText(QStringLiteral("执行启动回调"));
        if (m_startCallback)
            m_startCallback();
        break;
    default:
        break;
    }
}

void UpdateDlg::FetchList()
{
    TraceText(QStringLiteral("获取更新列表"));
    m_pDownload = std::make_unique<DownloadManager>(this);
    m_pDownload->AddJob({m_store.GetGameUpdateUrl(), m_store.GetUpdateListTempPath(), 0, JOB_UPDATE_LIST});
    if (m_trust.Enabled())
        m_pDownload->AddJob(m_trust.SignatureTask());
    m_pDownload->Start();
}

void UpdateDlg::OnDownloadFinished(DownloadJob* job)
{
    if (!job)
        return;
    if (m_trust.IsSignature({job->url, job->savePath, 0, job->kind})) {
        // A missing signature is the check's to refuse, not a failed download.
        if (m_trust.SignatureEnded(job->state.load() == JOB_DONE) && !m_flow.HasFailed())
            OnListArrived();
        return;
    }
    switch (m_flow.JobFinished(job->kind, job->state.load())) {
    case UpdateFlow::Finished::Failure:
        Fail(UpdateFlow::DownloadFailedText(job->url), QStringLiteral("Error"), true);
        break;
    case UpdateFlow::Finished::ListArrived:
        if (m_trust.ListArrived()) // else when its signature has come
            OnListArrived();
        break;
    case UpdateFlow::Finished::ClientArrived:
        PostMessage(WM_UPDATE_STOP, JOB_CLIENT);
        StartUnpack(job->savePath);
        break;
    case UpdateFlow::Finished::Nothing:
        break;
    }
}

void UpdateDlg::OnListArrived()
{
    TraceText(QStringLiteral("更新文件下载完成"));
    PostMessage(WM_UPDATE_STOP, 0);
    if (!m_trust.Check().Proceeds()) {
        Fail(ListCheckFailedText(m_store.GetGameUpdateUrl()), QStringLiteral("Error"), false);
        return;
    }
    // The install record first: the list's save paths name the installed client's folder
    // (%InstallPath%), which is expanded as the list is read.
    m_store.ReadInstallInfo();
    m_list = ReadUpdateList(m_store.GetUpdateListTempPath(), m_store.IsLoadFullPack(), m_store);
    m_plan.ForgetResourcePlan();
    m_store.MergeParams(m_list.addtionalParams);
    KillAutoUnPackProcess();
    switch (UpdateFlow::NextPhase(m_plan)) {
    case UpdateFlow::Next::Client:
        TraceText(QStringLiteral("准备更新客户端"));
        PostMessage(WM_UPDATE_BEGIN, JOB_CLIENT);
        break;
    case UpdateFlow::Next::Resources:
        TraceText(QStringLiteral("准备更新游戏资源"));
        PostMessage(WM_UPDATE_BEGIN, JOB_RESOURCE);
        break;
    case UpdateFlow::Next::Start:
        TraceText(QStringLiteral("不需要更新, 准备启动游戏"));
        OnStart();
        break;
    }
}

void UpdateDlg::OnUpdateBegin(int kind)
{
    if ((kind != JOB_CLIENT && kind != JOB_RESOURCE) || !m_pDownload)
        return;
    const QList<DownloadTask> tasks = GetUpdateFiles(kind);
    switch (m_flow.BeginPhase(kind, tasks.isEmpty())) {
    case UpdateFlow::Begin::Ignore:
        return;
    case UpdateFlow::Begin::Start:
        OnStart();
        return;
    case UpdateFlow::Begin::Queue:
        break;
    }
    if (const auto shortage = FindSpaceShortage(tasks)) {
        Fail(SpaceShortageText(*shortage), QStringLiteral("Error"), false);
        return;
    }
    for (const DownloadTask& task : tasks) {
        m_pDownload->AddJob(task);
        TraceText(QStringLiteral("需要下载的文件: %1, 保存位置: %2").arg(task.url, task.savePath));
    }
    m_pDownload->Start();
    m_progress.BeginPhase(kind, SumSizes(tasks));
    SetTimer(TIMER_SPEED, 1000);
    SetTimer(TIMER_BUSY, 200);
    m_clientBar->Redraw();
    m_resourcesBar->Redraw();
    TraceText(QStringLiteral("显示更新窗口"));
    show();
}

void UpdateDlg::OnDownloadProgress(int percent, DownloadJob* job)
{
    if (!job)
        return;
    // The bytes of every notice so far that no earlier call took, so a notice handled late
    // still counts each chunk once.
    if (const auto progress = m_progress.OnProgress(job->kind, percent, job->TakeUnreportedBytes()))
        m_clientBar->SetPosition(*progress);
}

void UpdateDlg::OnAllDone(int kind)
{
    if (!m_flow.AllDone(kind))
        return;
    KillTimer(TIMER_SPEED);
    KillTimer(TIMER_BUSY);
    SetBarsFull();
    ShowTips(QStringLiteral("资源更新完成, 准备启动游戏!"));
    TraceText(QStringLiteral("资源更新完成, 准备启动游戏"));
    PostMessage(WM_UPDATE_STOP, JOB_RESOURCE);
    OnStart();
}

void UpdateDlg::OnStart()
{
    KillTimer(TIMER_SPEED);
    KillTimer(TIMER_BUSY);
    SetBarsFull();
    SetTimer(TIMER_START_GAME, 1000);
}

void UpdateDlg::StartUnpack(const QString& packagePath)
{
    TraceText(QStringLiteral("游戏目录不存在, 执行自解压"));
    KillTimer(TIMER_SPEED);
    ShowTips(QStringLiteral("正在解压游戏客户端!"));
    m_clientBar->SetPosition(m_progress.Progress());
    m_packagePath = packagePath;
    m_pUncompress = std::make_unique<UncompressManager>();
    // Called on the unpacker's thread: only hands the outcome over to this one.
    m_pUncompress->Start(packagePath, m_plan.NewClientMD5(), m_plan.NewClientSHA256(), [this](const UnpackResult& result) {
        {
            std::lock_guard lock(m_unpackLock);
            m_unpackResult = result;
        }
        PostMessage(WM_UNPACK_FINISHED);
    });
}

void UpdateDlg::OnUnpackFinished()
{
    std::optional<UnpackResult> result;
    {
        std::lock_guard lock(m_unpackLock);
        result.swap(m_unpackResult);
    }
    if (!m_pUncompress || !result)
        return; // the run was ended meanwhile (the window closes)
    KillTimer(TIMER_BUSY);
    EndUnpacker(); // its callback has returned
    switch (UpdateFlow::UnpackEnded(*result, m_plan.NewGameExe())) {
    case UpdateFlow::Unpacked::DigestFailure:
        Fail(UpdateFlow::DownloadFailedText(m_list.client.file), QStringLiteral("Error"), false);
        return;
    case UpdateFlow::Unpacked::StartFailure:
        Fail(UpdateFlow::StartFailedText(m_packagePath, result->error), QStringLiteral("Error!"), false);
        return;
    case UpdateFlow::Unpacked::UnpackFailure:
        Fail(UpdateFlow::UnpackFailedText(*result), QStringLiteral("Error"), false);
        return;
    case UpdateFlow::Unpacked::Installed:
        break;
    }
    ShowTips(QStringLiteral("解压完成!"));
    SetBarsFull();
    RecordInstall();
    // Save paths with %InstallPath% were expanded when the list arrived, before the client
    // had a folder; expanded again, they name the new install (the list is not read twice).
    // The package may also have written resource files: the resource plan is worked out
    // afresh.
    if (!ExpandSavePaths(m_list, m_store))
        FatalError(m_store.GetUpdateListTempPath() + QStringLiteral("文件读取错误!"));
    m_plan.ForgetResourcePlan();
    if (NeedUpdateResources()) {
        PostMessage(WM_UPDATE_BEGIN, JOB_RESOURCE);
        return;
    }
    ShowTips(QStringLiteral("立即启动游戏!"));
    OnStart();
}

void UpdateDlg::RecordInstall()
{
    m_store.m_strVersion = m_plan.NewVersion();
    m_store.m_strInstallPath = m_plan.NewGameExe();
    m_store.m_strMD5 = m_plan.NewClientMD5();
    m_store.WriteInstallInfo();
}

void UpdateDlg::EndUnpacker()
{
    if (m_pUncompress) {
        m_pUncompress->EndRun();
        m_pUncompress.reset();
    }
}

void UpdateDlg::KillAutoUnPackProcess()
{
    if (m_list.client.file.isEmpty())
        return;
    const QString package = m_plan.ClientPackagePath();
    TraceText(QStringLiteral("KillAutoUnPackProcess: ") + package);
    KillProcessesRunningFile(package);
}

void UpdateDlg::Fail(const QString& text, const QString& caption, bool downloadFailed)
{
    m_flow.Fail();
    m_progress.Fail();
    ShowMessageBox(text, caption, MbOk);
    if (downloadFailed) {
        PostMessage(WM_UPDATE_STOP, 0);
        PostMessage(WM_DOWNLOAD_ERROR, 0, 0);
    }
    PostExitRequestToParent(*this, 1);
}

void UpdateDlg::OnClose()
{
    EndUnpacker();
    KillAutoUnPackProcess();
    if (m_pDownload)
        m_pDownload->Stop(0);
    hide();
}

void UpdateDlg::ShowTips(const QString& text) { m_tips->SetWindowText(text); }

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
