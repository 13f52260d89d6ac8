#include "app/ui/CLauncherApp.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include "app/AppDatas.h"
#include "app/Trace.h"
#include "controls/CGdiPlusBitmap.h"
#include "framework/Messages.h"
#include "framework/ui/QtMessageBoxPresenter.h"
#include "login/SkinLimits.h"
#include "platform/TerminationRequests.h"
#include "util/FatalError.h"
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

// From here on a logout, a shutdown or `kill` is the host's exit command without the
// question: the host releases everything in order and the run ends with 0, as after the
// tray menu's exit.
void ForwardTerminationRequests(QObject* owner, MainDialog* host)
{
    const int requests = platform::WatchTerminationRequests();
    if (requests < 0)
        return;
    auto* notifier = new QSocketNotifier(requests, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, host, [host] {
        TraceText(QStringLiteral("结束请求: 信号 %1").arg(platform::TakeTerminationRequest()));
        host->PostMessage(WM_EXIT_REQUEST, 1);
    });
}

// The web engine describes its graphics set-up on every start; that is for someone tracing,
// not for a player's terminal. Its warnings stay, and QT_LOGGING_RULES still decides over this.
void QuietWebEngineStartUnlessTracing()
{
    if (!TraceRequested())
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false\n"
                                                        "qt.webenginecontext.info=false"));
}

} // namespace

CLauncherApp::CLauncherApp(int& argc, char** argv, const LauncherOptions& options)
    : QApplication(ProgramNameOnly(argc, argv), g_toolkitArgv), m_options(options)
{
    QString temp;
    GetTempFolder(temp);
    m_logFolder = temp + QStringLiteral("LauncherLog") + NativeSeparator();
    InitTrace(m_logFolder);
    QuietWebEngineStartUnlessTracing();
}

CLauncherApp::~CLauncherApp() = default;

bool CLauncherApp::InitInstance()
{
    InstallQtMessageBoxPresenter();
    // The run ends in the main window's close handling, never because windows came and went.
    setQuitOnLastWindowClosed(false);

    AppDatas* store = AppDatas::Instance();
    store->m_options = m_options;
    store->Load();
    // A skin beyond what the windows can show is as unusable as a config.xml that cannot
    // be read; the reasons go to the trace.
    const QStringList problems = SkinProblems(store->m_skin, ReadPictureSize);
    if (!problems.isEmpty()) {
        for (const QString& problem : problems)
            TraceText(problem);
        FatalError(FileReadErrorText(store->GetSkinConfigPath()));
    }

    auto window = std::make_unique<MainDialog>(*store);
    MainDialog* host = window.get();
    m_mainWindow = std::move(window);
    const bool created = host->OnInitDialog();
    ForwardTerminationRequests(this, host);
    return created;
}

int CLauncherApp::ExitInstance(int loopResult)
{
    m_mainWindow.reset();
    return loopResult;
}
