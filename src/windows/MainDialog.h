#pragma once
// The launcher's main window and the conductor of a run. It shows nothing of its own: it
// holds the single-instance link, the notification icon and its menu, the login windows
// while the player logs in and the update window afterwards; it starts the game when the
// update is done, and every way out of the launcher ends in its close handling.

#include <memory>

#include <QIcon>
#include <QPointer>

#include "app/AppDatas.h"
#include "framework/ui/CDialogBase.h"
#include "login/GameLauncher.h"
#include "login/InstanceLink.h"
#include "login/SkinConfig.h"
#include "windows/FrameDlg.h"
#include "windows/WidgetDlg.h"

class QMenu;
class QSystemTrayIcon;
class UpdateDlg;

class MainDialog : public CDialogBase {
    Q_OBJECT
public:
    static constexpr int ID_TRAY_OPEN = 32775; // "打开"
    static constexpr int ID_TRAY_EXIT = 32773; // "退出"

    // skin: the record read from config.xml, which every window of the run shows.
    MainDialog(AppDatas& store, const SkinConfig& skin);
    ~MainDialog() override; // Clear()

    // The start of a run: the link decides whether this launcher is the first; the first
    // makes its shortcut and icon and shows the login windows.
    bool OnInitDialog();

    void ShowLoginWindows();
    void StartUpdate();
    void AddTrayIcon();
    void ShowTrayMenu();
    // wParam 1 ends at once; any other value asks the player first.
    LRESULT OnExitRequest(WPARAM wParam);
    void OnWidgetCommand(WidgetDlg::WIDGETTYPE type);
    void OnPageLoaded();
    void OnWebEvent(const QString& eventName, const QString& params);
    void OnStartGame();
    // Tears everything down and ends the run with exit code 0.
    void OnClose();
    void Clear();

    FrameDlg* Frame() const { return m_pFrame; }
    UpdateDlg* Update() const { return m_pUpdate.get(); }
    QSystemTrayIcon* TrayIcon() const { return m_tray.get(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowLoginWindowsUnlessUpdating();
    void CloseLoginWindows();
    // The menu's chosen command, or 0; the one place the menu is shown.
    int TrackTrayMenu();

    AppDatas& m_store;
    const SkinConfig m_skin;
    QIcon m_icon;
    QPointer<FrameDlg> m_pFrame; // the frame deletes itself when it is closed
    std::unique_ptr<UpdateDlg> m_pUpdate;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QMenu> m_trayMenu;
    InstanceLink m_link;
    GameLauncher m_launcher;
    bool m_bClosing = false;
    bool m_bCleared = false;
};
