#pragma once
// Starting the game once the update is done: the installed executable, in its own folder,
// with the parameter map on its command line; then the launcher closes. The host window
// owns one and hands it the way to post itself WM_CLOSE.

#include <functional>

#include <QString>

class AppDatas;

class GameLauncher {
public:
    GameLauncher(AppDatas& store, std::function<void()> postClose);

    // The update window's start callback: launch, then close the launcher whether or not
    // the game started.
    void OnStartGame();

    // Launches the installed executable with the store's parameters, or tells the user it
    // is missing.
    void LaunchGame();

    // Starts the game directly (no command interpreter) unless a launch was already
    // attempted in this run. Failures to start are traced only.
    void Launch(const QString& path, const QString& params);

    // The executable's folder: the path up to its last separator; empty without one.
    static QString GameFolder(const QString& path);

private:
    AppDatas& m_store;
    std::function<void()> m_postClose;
    int m_nLaunchCount = 0;
};
