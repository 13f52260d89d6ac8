/*
 * Turns the command line into options, answers usage errors, help and version on the console, and
 * otherwise runs the application object to its end.
 */
#include <cstdio>

#include <QFileInfo>

#include "app/LauncherOptions.h"
#include "app/ui/CLauncherApp.h"

namespace {

QStringList ArgumentsAfterName(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

} // namespace

int main(int argc, char** argv)
{
    // Help, the version and usage errors are answered before the toolkit starts: they need
    // no display and show no window.
    const LauncherOptions options = LauncherOptions::Parse(ArgumentsAfterName(argc, argv));
    // argv[0] may be absent or null, so the messages have a fixed name to fall back on.
    const QString program = argc > 0 && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()
                                                : QStringLiteral("launcher");
    // Tested before help and version: a command line with an error gets the error even if it also
    // asks for help.
    if (!options.m_strError.isEmpty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.toLocal8Bit().constData(),
                     options.m_strError.toLocal8Bit().constData(), program.toLocal8Bit().constData());
        return 2;
    }
    if (options.m_bHelp || options.m_bVersion) {
        const QString text =
            options.m_bHelp ? LauncherOptions::HelpText(program) : LauncherOptions::VersionText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    CLauncherApp app(argc, argv, options);
    // Both ways out go through ExitInstance: a start that did not succeed passes 0, a finished
    // event loop passes its own result.
    if (!app.InitInstance())
        return app.ExitInstance(0);
    return app.ExitInstance(app.exec());
}
