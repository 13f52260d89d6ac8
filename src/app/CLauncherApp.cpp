#include "app/CLauncherApp.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/AppDatas.h"
#include "app/Trace.h"
#include "framework/CDialogBase.h"
#include "framework/QtMessageBoxPresenter.h"
#include "util/Folders.h"
#include "util/JoinPath.h"

namespace {

// Stands in for the host window until it exists: shows what the store has loaded.
class StandInWindow : public CDialogBase {
public:
    StandInWindow()
    {
        AppDatas* store = AppDatas::Instance();
        setWindowTitle(store->GetGameName().isEmpty() ? QStringLiteral("Launcher") : store->GetGameName());
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Game: %1 (%2)\nUpdate list: %3\nParameters: %4")
                                         .arg(store->GetGameName(), store->GetGameID(),
                                              store->GetGameUpdateUrl(), store->FormatParams())));
    }
};

// What the toolkit is given as the command line: the program's name only. Its own options
// (-platform, -display, -platformpluginpath, -stylesheet, -reverse, ...) would otherwise
// decide how the launcher starts and what it shows, and nothing on the launcher's command
// line may. The toolkit refers to these for the application's whole life.
int g_toolkitArgc = 0;
char* g_toolkitArgv[2] = {nullptr, nullptr};

int& ProgramNameOnly(int argc, char** argv)
{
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
    setQuitOnLastWindowClosed(true);

    AppDatas* store = AppDatas::Instance();
    store->Load();

    auto window = std::make_unique<StandInWindow>();
    window->ShowModeless();
    m_mainWindow = std::move(window);
    return true;
}

int CLauncherApp::ExitInstance(int loopResult)
{
    m_mainWindow.reset();
    return loopResult;
}
