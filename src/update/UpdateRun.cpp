#include "update/UpdateRun.h"

#include <QCoreApplication>

#include "app/AppDatas.h"
#include "app/Trace.h"
#include <chrono>

#include "update/DigestRecord.h"
#include "update/DiskSpaceCheck.h"
#include "update/DownloadManager.h"
#include "update/DownloadMessages.h"
#include "util/JoinPath.h"
#include "util/ProcessUtils.h"

namespace {

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Checks shorter than this show nothing.
constexpr int kCheckTickMs = 200;
// The status line is rebuilt once a second, as the download line is.
constexpr int kCheckTicksPerText = 1000 / kCheckTickMs;

} // namespace

UpdateRun::UpdateRun(AppDatas& store, View view) : m_store(store), m_view(std::move(view))
{
    SetTimer(TIMER_FETCH_LIST, 100);
}

UpdateRun::~UpdateRun()
{
    m_bEnding = true; // notices still on their way find nothing to do
    m_check.reset();
    EndUnpacker();
    KillAutoUnPackProcess();
    m_pDownload.reset();
}

void UpdateRun::End()
{
    KillTimer(TIMER_SPEED); // nothing more to show of the downloads
    KillTimer(TIMER_CHECK);
    m_check.reset(); // within one block read per core
    EndUnpacker();
    KillAutoUnPackProcess();
    if (m_pDownload)
        m_pDownload->RequestStop();
}

void UpdateRun::Show(UpdateViewEvent::What what, int value, const QString& text)
{
    if (m_view)
        m_view(UpdateViewEvent{what, value, text, {}});
}

LRESULT UpdateRun::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_bEnding)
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
            m_pDownload->StopAndWait();
        // The list came from a mirror: with the queue still, its signature is queued.
        if (GetState() == State::Signature && m_trust.Enabled() && !m_trust.SignatureQueued())
            FetchSignature();
        break;
    case WM_DOWNLOAD_FINISHED:
        OnDownloadFinished(PayloadOf<WM_DOWNLOAD_FINISHED>(lParam));
        break;
    case WM_DOWNLOAD_PROGRESS:
        OnDownloadProgress(static_cast<int>(wParam), PayloadOf<WM_DOWNLOAD_PROGRESS>(lParam));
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
    case WM_CHECK_FINISHED:
        OnCheckFinished();
        break;
    default:
        break;
    }
    return 0;
}

void UpdateRun::OnTimer(UINT id)
{
    switch (id) {
    case TIMER_FETCH_LIST:
        KillTimer(TIMER_FETCH_LIST);
        FetchList();
        break;
    case TIMER_SPEED:
        Show(UpdateViewEvent::Status, 0, m_progress.SpeedTick(m_flow.HasFailed()));
        Show(UpdateViewEvent::ClientBar, m_progress.Progress());
        break;
    case TIMER_CHECK:
        OnCheckTick();
        break;
    case TIMER_START_GAME:
        KillTimer(TIMER_START_GAME);
        if (m_flow.HasFailed())
            break;
        m_flow.Enter(State::Done);
        // Written now, a second after the last file took its place, so that no entry
        // counts as racy for having changed in the tick the record was written.
        if (m_bPlacedAny) {
            m_bPlacedAny = false;
            WriteRecord();
        }
        TraceText(QStringLiteral("执行启动回调"));
        Show(UpdateViewEvent::StartGame);
        break;
    default:
        break;
    }
}

// The sequence: the list first.
void UpdateRun::FetchList()
{
    TraceText(QStringLiteral("获取更新列表"));
    m_flow.Enter(State::List);
    m_pDownload = std::make_unique<DownloadManager>(this);
    DownloadTask list{m_store.GetGameUpdateUrl(), m_store.GetUpdateListTempPath(), 0, JOB_UPDATE_LIST};
    list.mirrors = m_store.GetGameUpdateMirrors();
    m_pDownload->SetMaxRate(m_store.GetMaxDownloadRate());
    m_pDownload->AddJob(list);
    if (m_trust.Enabled() && m_trust.SignatureWithList())
        m_pDownload->AddJob(m_trust.QueueSignature());
    m_pDownload->Start();
}

// The list has come from one of its addresses: its signature from the same place.
void UpdateRun::FetchSignature()
{
    if (!m_pDownload)
        return;
    const DownloadTask sig = m_trust.QueueSignature();
    TraceText(QStringLiteral("获取更新列表签名: %1").arg(sig.url));
    m_pDownload->AddJob(sig);
    m_pDownload->Start();
}

void UpdateRun::OnDownloadFinished(const DownloadNotice* job)
{
    if (!job)
        return;
    DownloadTask finished{job->url, job->savePath, 0, job->kind};
    finished.signature = job->signature;
    if (m_trust.IsSignature(finished)) {
        // A missing signature is the check's to refuse, not a failed download.
        m_trust.SignatureEnded(job->state == JOB_DONE);
        if (GetState() == State::Signature) // else the list is still on its way
            OnListArrived();
        return;
    }
    switch (m_flow.JobFinished(job->kind, job->state)) {
    case UpdateFlow::Finished::Failure:
        Fail(UpdateFlow::DownloadFailedText(job->url), QStringLiteral("Error"), true);
        break;
    case UpdateFlow::Finished::ListArrived:
        if (m_trust.ListArrived(job->source)) // else when its signature has come
            OnListArrived();
        else if (!m_trust.SignatureQueued())
            PostMessage(WM_UPDATE_STOP, 0); // then the signature, from where the list came
        break;
    case UpdateFlow::Finished::ClientArrived:
        PostMessage(WM_UPDATE_STOP, JOB_CLIENT);
        StartUnpack(job->savePath);
        break;
    case UpdateFlow::Finished::Nothing:
        // A resource in its place is remembered with the digests worked out as it came.
        if (job->kind == JOB_RESOURCE && job->state == JOB_DONE && job->placed) {
            m_plan.NotePlaced(job->savePath, *job->placed);
            m_bPlacedAny = true;
        }
        break;
    }
}

// The list is there: the client, the resources or the game next.
void UpdateRun::OnListArrived()
{
    TraceText(QStringLiteral("更新文件下载完成"));
    m_flow.Enter(State::Deciding);
    PostMessage(WM_UPDATE_STOP, 0);
    // Read once: what is checked is what is parsed.
    const DownloadedList downloaded = ReadDownloadedList(m_store.GetUpdateListTempPath());
    const bool trusted = m_trust.Check(downloaded.Bytes()).Proceeds();
    ShowUnopenedKeys();
    if (!trusted) {
        Fail(ListCheckFailedText(m_store.GetGameUpdateUrl()), QStringLiteral("Error"), false);
        return;
    }
    // The install record first: the list's save paths name the installed client's folder
    // (%InstallPath%), which is expanded as the list is read.
    m_store.ReadInstallInfo();
    ShowUnopenedKeys();
    if (!ReadList(downloaded))
        return;
    m_store.MergeParams(m_list.addtionalParams);
    KillAutoUnPackProcess();
    if (m_plan.NeedUpdateClient()) {
        TraceText(QStringLiteral("准备更新客户端"));
        PostMessage(WM_UPDATE_BEGIN, JOB_CLIENT);
        return;
    }
    CheckResources(false);
}

void UpdateRun::CheckResources(bool afterUnpack)
{
    // The record is for the install as it stands now (after an unpack, the new one).
    m_plan.Remember(m_store.GetOptions().m_bVerify
                        ? std::nullopt
                        : ReadDigestRecord(DigestRecordPath(m_store.GetGameID()), FolderOf(m_store.GetInstallPath())));
    m_plan.ForgetResourcePlan();
    m_flow.Enter(State::Checking);
    m_bCheckAfterUnpack = afterUnpack;
    m_bCheckShown = false;
    m_nCheckTicks = 0;
    m_nHashedLast = 0;
    m_hashRate.Reset(NowMs());
    // Called on the check's thread: only hands the news over to this one.
    m_check = std::make_unique<CheckThread>(m_plan.MakeResourceCheck(), [this] { PostMessage(WM_CHECK_FINISHED); });
    SetTimer(TIMER_CHECK, kCheckTickMs);
}

// While the files are hashed: the resources bar follows the bytes hashed, the status line
// tells the speed and the time left as the download line does. A check that ends within
// the first tick shows nothing.
void UpdateRun::OnCheckTick()
{
    if (!m_check)
        return;
    const FileCheck& check = m_check->Check();
    const std::int64_t hashed = check.BytesHashed();
    const std::int64_t total = check.BytesToHash();
    const std::int64_t now = NowMs();
    m_hashRate.Add(now, hashed - m_nHashedLast);
    m_nHashedLast = hashed;
    if (!m_bCheckShown) {
        m_bCheckShown = true;
        TraceText(QStringLiteral("显示更新窗口"));
        Show(UpdateViewEvent::Shown);
    }
    Show(UpdateViewEvent::ResourcesBar, ResourcePercent(hashed, total));
    if (m_nCheckTicks++ % kCheckTicksPerText == 0) {
        const std::int64_t speed = m_hashRate.BytesPerSecond(now) / 1024;
        Show(UpdateViewEvent::Status, 0,
             CheckStatusText(speed, speed > 0 ? RemainingTimeText(total - hashed, speed) : QString()));
    }
}

void UpdateRun::OnCheckFinished()
{
    if (!m_check)
        return; // ended meanwhile
    KillTimer(TIMER_CHECK);
    const std::unique_ptr<CheckThread> done = std::move(m_check); // its thread is ending
    const FileCheck& check = done->Check();
    if (check.Stopped())
        return;
    m_plan.UseResourceCheck(check);
    TraceText(QStringLiteral("校验文件: %1 个, 读取 %2 字节").arg(check.FilesHashed()).arg(check.BytesHashed()));
    if (check.Changed())
        WriteRecord();
    if (m_plan.NeedUpdateResources()) {
        TraceText(QStringLiteral("准备更新游戏资源"));
        PostMessage(WM_UPDATE_BEGIN, JOB_RESOURCE);
        return;
    }
    if (m_bCheckAfterUnpack) {
        Show(UpdateViewEvent::Status, 0, QCoreApplication::translate("UpdateRun", "立即启动游戏!"));
    } else {
        TraceText(QStringLiteral("不需要更新, 准备启动游戏"));
    }
    OnStart();
}

void UpdateRun::WriteRecord()
{
    const QString path = DigestRecordPath(m_store.GetGameID());
    if (!WriteDigestRecord(path, FolderOf(m_store.GetInstallPath()), m_plan.Known()))
        TraceText(QStringLiteral("无法写入文件记录: %1").arg(path));
}

// A download phase: the client package (2) or the resources (3).
void UpdateRun::OnUpdateBegin(int kind)
{
    if ((kind != JOB_CLIENT && kind != JOB_RESOURCE) || !m_pDownload)
        return;
    const QList<DownloadTask> tasks = m_plan.GetUpdateFiles(kind);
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
    m_flow.Enter(kind == JOB_CLIENT ? State::Client : State::Resources);
    for (const DownloadTask& task : tasks) {
        m_pDownload->AddJob(task);
        TraceText(QStringLiteral("需要下载的文件: %1, 保存位置: %2").arg(task.url, task.savePath));
    }
    m_pDownload->Start();
    m_progress.BeginPhase(kind, SumSizes(tasks));
    SetTimer(TIMER_SPEED, 1000);
    Show(UpdateViewEvent::Busy, 1);
    TraceText(QStringLiteral("显示更新窗口"));
    Show(UpdateViewEvent::Shown);
}

void UpdateRun::OnDownloadProgress(int percent, const DownloadNotice* job)
{
    if (!job)
        return;
    if (const auto progress = m_progress.OnProgress(job->kind, percent, job->bytes, job->network, job->again))
        Show(UpdateViewEvent::ClientBar, *progress);
}

// The resources are there: the game next.
void UpdateRun::OnAllDone(int kind)
{
    if (!m_flow.AllDone(kind))
        return;
    KillTimer(TIMER_SPEED);
    Show(UpdateViewEvent::Busy, 0);
    Show(UpdateViewEvent::BothBarsFull);
    Show(UpdateViewEvent::Status, 0, QCoreApplication::translate("UpdateRun", "资源更新完成, 准备启动游戏!"));
    TraceText(QStringLiteral("资源更新完成, 准备启动游戏"));
    PostMessage(WM_UPDATE_STOP, JOB_RESOURCE);
    OnStart();
}

// The game one second from now.
void UpdateRun::OnStart()
{
    m_flow.Enter(State::Starting);
    KillTimer(TIMER_SPEED);
    Show(UpdateViewEvent::Busy, 0);
    Show(UpdateViewEvent::BothBarsFull);
    SetTimer(TIMER_START_GAME, 1000);
}

// The client package is there: checked and run.
void UpdateRun::StartUnpack(const QString& packagePath)
{
    TraceText(QStringLiteral("游戏目录不存在, 执行自解压"));
    m_flow.Enter(State::PackageRun);
    KillTimer(TIMER_SPEED);
    Show(UpdateViewEvent::Status, 0, QCoreApplication::translate("UpdateRun", "正在解压游戏客户端!"));
    Show(UpdateViewEvent::ClientBar, m_progress.Progress());
    m_packagePath = packagePath;
    m_pUncompress = std::make_unique<UncompressManager>();
    // Called on the unpacker's thread: only hands the outcome over to this one.
    m_pUncompress->Start(packagePath, m_plan.NewClientMD5(), m_plan.NewClientSHA256(),
                         [this](const UnpackResult& result) {
        {
            std::lock_guard lock(m_unpackLock);
            m_unpackResult = result;
        }
        PostMessage(WM_UNPACK_FINISHED);
    });
}

// The package has ended: the install recorded, then the resources or the game.
void UpdateRun::OnUnpackFinished()
{
    std::optional<UnpackResult> result;
    {
        std::lock_guard lock(m_unpackLock);
        result.swap(m_unpackResult);
    }
    if (!m_pUncompress || !result)
        return; // the run was ended meanwhile
    Show(UpdateViewEvent::Busy, 0);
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
    Show(UpdateViewEvent::Status, 0, QCoreApplication::translate("UpdateRun", "解压完成!"));
    Show(UpdateViewEvent::BothBarsFull);
    RecordInstall();
    // Save paths with %InstallPath% were expanded when the list arrived, before the client
    // had a folder; expanded again, they name the new install (the list is not read twice).
    // The package may also have written resource files: the resource plan is worked out
    // afresh.
    if (!ExpandSavePaths(m_list, m_store)) {
        FailUnreadable(
            {m_store.GetUpdateListTempPath(), QStringLiteral("a save path climbs out of its folder")});
        return;
    }
    CheckResources(true);
}

bool UpdateRun::ReadList(const DownloadedList& downloaded)
{
    ReadOutcome<UpdateList> read = ParseDownloadedList(downloaded, m_store.IsLoadFullPack(), m_store);
    m_list = std::move(read.value);
    // Mirrors decide where bytes come from: only a list the operator signed may name them.
    if (!m_trust.Enabled() && !m_list.mirrors.isEmpty()) {
        TraceText(QStringLiteral("更新列表未签名, 不用其中的镜像: %1").arg(m_list.mirrors.join(QStringLiteral(", "))));
        m_list.mirrors.clear();
    }
    m_plan.ForgetResourcePlan();
    if (read.error) {
        FailUnreadable(*read.error);
        return false;
    }
    return true;
}

void UpdateRun::RecordInstall()
{
    m_store.RecordInstall(m_plan.NewVersion(), m_plan.NewGameExe(), m_plan.NewClientMD5());
    ShowUnopenedKeys();
}

void UpdateRun::EndUnpacker()
{
    if (m_pUncompress) {
        m_pUncompress->EndRun();
        m_pUncompress.reset();
    }
}

void UpdateRun::KillAutoUnPackProcess()
{
    if (m_list.client.file.isEmpty())
        return;
    const QString package = m_plan.ClientPackagePath();
    TraceText(QStringLiteral("KillAutoUnPackProcess: ") + package);
    KillProcessesRunningFile(package);
}

void UpdateRun::FailUnreadable(const ReadError& error)
{
    m_flow.Fail();
    Show(UpdateViewEvent::ReadFailure, 0, error.BoxText());
}

void UpdateRun::ShowUnopenedKeys()
{
    for (int n = m_store.TakeUnopenedKeys(); n > 0; --n)
        Show(UpdateViewEvent::Notice); // the empty text under the empty caption
}

void UpdateRun::Fail(const QString& text, const QString& caption, bool downloadFailed)
{
    m_flow.Fail();
    if (m_view)
        m_view(UpdateViewEvent{UpdateViewEvent::Failure, 0, text, caption});
    if (downloadFailed) {
        PostMessage(WM_UPDATE_STOP, 0);
        PostMessage(WM_DOWNLOAD_ERROR, 0, 0);
    }
}
