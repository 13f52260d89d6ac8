#include "app/ui/CLauncherApp.h"

#include "app/AppDatas.h"
#include "app/Trace.h"
#include "framework/ui/QtMessageBoxPresenter.h"
#include "util/Folders.h"
#include "util/JoinPath.h"
#include "windows/MainDialog.h"

namespace {

// What the toolkit is given as the command line: the program's name only. Its own options
// (-platform, -display, -platformpluginpath, -stylesheet, -reverse, ...) would otherwise
// decide how the launcher starts and what it shows, and nothing on the launcher's command
// line may. The toolkit refers to these for the application's whole life.
int g_toolkitArgc = 0;
char* g_toolkitArgv[2] = {nullptr, nullptr};

int& ProgramNameOnly(int argc, char** argv)
{
    // The login page's browser shares its drawing contexts with the windows; this must be
    // said before the toolkit starts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    g_toolkitArgc = argc > 0 && argv && argv[0] ? 1 : 0;
    g_toolkitArgv[0] = g_toolkitArgc ? argv[0] : nullptr;
    return g_toolkitArgc;
}

} // namespace

CLauncherApp::CLauncherApp(int& argc, char** argv) : QApplication(ProgramNameOnly(argc, argv), g_toolkitArgv)
{
    QString temp;
    GetTempFolder(temp);
    m_logFolder = temp + QStringLiteral("LauncherLog") + NativeSeparator();
    InitTrace(m_logFolder);
}

CLauncherApp::~CLauncherApp() = default;

bool CLauncherApp::InitInstance()
{
    InstallQtMessageBoxPresenter();
    // The run ends in the main window's close handling, never because windows came and went.
    setQuitOnLastWindowClosed(false);

    AppDatas* store = AppDatas::Instance();
    store->Load();

    auto window = std::make_unique<MainDialog>(*store);
    MainDialog* host = window.get();
    m_mainWindow = std::move(window);
    return host->OnInitDialog();
}

int CLauncherApp::ExitInstance(int loopResult)
{
    m_mainWindow.reset();
    return loopResult;
}
