#pragma once
// The update window: its picture, the client bar, the busy bar and the status line, the
// keys and the drag, and the failure boxes. What happens is conducted by UpdateRun, which
// tells this window what to show; the window shows it and calls the start callback.

#include <functional>
#include <memory>

#include "app/AppDatas.h"
#include "controls/CGdiPlusBitmap.h"
#include "framework/ui/CDialogBase.h"
#include "framework/ui/WindowPlacement.h"
#include "login/SkinConfig.h"
#include "update/UpdateRun.h"

class CTransparentStatic2;
class GdipProgressBar;
class QPushButton;

class UpdateDlg : public CDialogBase {
    Q_OBJECT
public:
    enum Timer : UINT {
        TIMER_BUSY = 1003, // 200 ms: busy bar
    };

    // Created hidden; the run fetches the list 100 ms later. parent receives the exit requests.
    // skin: its picture, bars and status line.
    UpdateDlg(CDialogBase* parent, AppDatas& store, const SkinConfig& skin);
    ~UpdateDlg() override;

    void SetStartCallback(std::function<void()> callback) { m_startCallback = std::move(callback); }
    void ShowUpdateWindow();
    // Ends the package run and the downloads at once and closes the window.
    void Shutdown();

    UpdateRun& Run() { return *m_run; }
    GdipProgressBar* ClientBar() const { return m_clientBar; }
    GdipProgressBar* ResourcesBar() const { return m_resourcesBar; }
    CTransparentStatic2* Tips() const { return m_tips; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnCreate(const SkinConfig& skin);
    void OnInitDialog(const SkinConfig& skin);
    void OnRunEvent(const UpdateViewEvent& event);
    void SetBarsFull();

    AppDatas& m_store;
    std::function<void()> m_startCallback;
    bool m_bDestroying = false;

    CGdiPlusBitmap m_background;
    QPushButton* m_btnStart = nullptr;
    GdipProgressBar* m_clientBar = nullptr;
    GdipProgressBar* m_resourcesBar = nullptr;
    CTransparentStatic2* m_tips = nullptr;
    WindowDrag m_drag;
    std::unique_ptr<UpdateRun> m_run; // last: made when the window is whole, gone first
};
