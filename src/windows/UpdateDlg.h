#pragma once
// The update window: after the login it fetches the update list, brings the client package
// and the resource files up to date with a progress bar, a busy bar and a status line, runs
// the client package, records the install and finally calls the start callback. What to do
// next is decided by UpdateFlow and the plan; this window carries it out and shows it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QImage>
#include <QList>

#include "app/AppDatas.h"
#include "controls/CGdiPlusBitmap.h"
#include "framework/CDialogBase.h"
#include "framework/WindowPlacement.h"
#include "update/DownloadTask.h"
#include "update/UncompressManager.h"
#include "update/UpdateFlow.h"
#include "update/UpdateList.h"
#include "update/UpdatePlan.h"
#include "update/UpdateProgress.h"

class CTransparentStatic2;
class DownloadManager;
class GdipProgressBar;
class QPushButton;
struct DownloadJob;

class UpdateDlg : public CDialogBase {
    Q_OBJECT
public:
    // The window's own messages.
    static constexpr UINT WM_UPDATE_BEGIN = 0x4BB;    // wParam: kind 2 or 3 to queue and start
    static constexpr UINT WM_UPDATE_STOP = 0x4BC;     // stop the queue and wait for its workers
    static constexpr UINT WM_UNPACK_FINISHED = 0x4BE; // the package's end, on this thread

    enum Timer : UINT {
        TIMER_FETCH_LIST = 1001, // 100 ms, once
        TIMER_SPEED = 1002,      // 1 s: status text and client bar
        TIMER_BUSY = 1003,       // 200 ms: busy bar
        TIMER_START_GAME = 1004, // 1 s, once: the start callback
    };

    // Created hidden; the list is fetched 100 ms later. parent receives the exit requests.
    explicit UpdateDlg(CDialogBase* parent, AppDatas& store = *AppDatas::Instance());
    ~UpdateDlg() override;

    void SetStartCallback(std::function<void()> callback) { m_startCallback = std::move(callback); }
    void ShowUpdateWindow();
    // Ends the package run and the downloads at once and closes the window.
    void Shutdown();

    // The plan of this run.
    QList<DownloadTask> GetUpdateFiles(int kind) { return m_plan.GetUpdateFiles(kind); }
    bool NeedUpdateClient() { return m_plan.NeedUpdateClient(); }
    bool NeedUpdateResources() { return m_plan.NeedUpdateResources(); }
    std::int64_t GetClientUpdateSize() { return m_plan.GetClientUpdateSize(); }
    std::int64_t GetResourceUpdateSize() { return m_plan.GetResourceUpdateSize(); }

    // The hidden Start button: both bars full, the start callback one second later.
    void OnStart();
    // Runs the downloaded client package once its digest has been checked.
    void StartUnpack(const QString& packagePath);
    // Ends every process that runs the list's client package saved where the list puts it
    // (this window's own run of it ends, with all it started, when the unpacker is ended).
    void KillAutoUnPackProcess();

    GdipProgressBar* ClientBar() const { return m_clientBar; }
    GdipProgressBar* ResourcesBar() const { return m_resourcesBar; }
    CTransparentStatic2* Tips() const { return m_tips; }
    const UpdateProgress& Progress() const { return m_progress; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnCreate();
    void OnInitDialog();
    void OnTimer(UINT id);
    void FetchList();
    void OnDownloadFinished(DownloadJob* job);
    void OnListArrived();
    void OnUpdateBegin(int kind);
    void OnDownloadProgress(int percent, DownloadJob* job);
    void OnAllDone(int kind);
    void OnUnpackFinished();
    void OnClose();
    void RecordInstall();
    void ShowTips(const QString& text);
    void SetBarsFull();
    // The failure box, then the exit request with wParam 1 (after stopping the queue when
    // a download failed).
    void Fail(const QString& text, const QString& caption, bool downloadFailed);
    void EndUnpacker();

    AppDatas& m_store;
    UpdateList m_list;
    UpdatePlan m_plan{m_list, m_store};
    UpdateFlow m_flow;
    UpdateProgress m_progress;
    std::unique_ptr<DownloadManager> m_pDownload;
    std::unique_ptr<UncompressManager> m_pUncompress;
    std::mutex m_unpackLock;
    std::optional<UnpackResult> m_unpackResult; // set by the unpacker's thread
    QString m_packagePath;
    std::function<void()> m_startCallback;
    bool m_bDestroying = false;

    CGdiPlusBitmap m_background;
    QPushButton* m_btnStart = nullptr;
    GdipProgressBar* m_clientBar = nullptr;
    GdipProgressBar* m_resourcesBar = nullptr;
    CTransparentStatic2* m_tips = nullptr;
    CTransparentStatic2* m_downloadInfo = nullptr;
    WindowDrag m_drag;
};
