/*
 * Runs the launcher's last step: check that the installed executable exists, start it in its own
 * folder with the store's parameters, then ask the host to close. OnStartGame calls LaunchGame,
 * which goes on to Launch only for an existing file and otherwise shows a box. A counter in the
 * object bars a second start.
 */
#include "login/GameLauncher.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "app/AppDatas.h"
#include "app/Trace.h"
#include "framework/MessageBox.h"
#include "platform/Process.h"
#include "util/Folders.h"
#include "util/JoinPath.h"

namespace {

// The caption a window framework gives boxes by default: the program file's name
// without its extension.
QString ApplicationName() { return QFileInfo(GetModuleFilePath()).completeBaseName(); }

} // namespace

GameLauncher::GameLauncher(AppDatas& store, std::function<void()> postClose)
    : m_store(store), m_postClose(std::move(postClose))
{
}

void GameLauncher::OnStartGame()
{
    LaunchGame();
    TraceText(QStringLiteral("关闭exe"));
    if (m_postClose)
        m_postClose();
}

void GameLauncher::LaunchGame()
{
    TraceText(QStringLiteral("启动回调成功"));
    TraceText(QStringLiteral("启动游戏进程"));
    const QString path = m_store.m_strInstallPath;
    if (FileExists(path)) {
        Launch(path, m_store.FormatParams());
        return;
    }
    const QString message = QCoreApplication::translate("GameLauncher", "游戏exe不存在! Path: ") + path;
    TraceText(message);
    ShowMessageBox(message, ApplicationName(), MbOk);
}

void GameLauncher::Launch(const QString& path, const QString& params)
{
    TraceText(QStringLiteral("MainDialog::Launch (), Launch ()"));
    if (m_nLaunchCount != 0) {
        TraceText(QStringLiteral("MainDialog::Launch (), 已经启动了游戏"));
        return;
    }
    const QString folder = GameFolder(path);
    // The three-argument arg fills all markers in one pass, so a "%1" inside a path or parameter
    // stays plain text.
    TraceText(QStringLiteral("MainDialog::Launch (), 启动游戏exe. 目录: %1, 路径: %2, 参数: %3")
                  .arg(folder, path, params));
    TraceText(QStringLiteral("MainDialog::Launch (), CmdOpen ()"));
    platform::StartProcess(path.toStdU16String(), params.toStdU16String(), folder.toStdU16String());
    // Counted whatever StartProcess did, as its result is not looked at: a failed start uses up
    // the one attempt too.
    ++m_nLaunchCount;
}

QString GameLauncher::GameFolder(const QString& path)
{
    return FolderOf(path);
}
