#pragma once
// The application object: starts the toolkit, loads the data store and creates the main
// window, in that order.

#include <memory>

#include <QApplication>

#include "app/LauncherOptions.h"

class QWidget;

class CLauncherApp : public QApplication {
    Q_OBJECT
public:
    // The toolkit sees the program's name only; of the arguments only the launcher's own
    // options count, parsed beforehand.
    CLauncherApp(int& argc, char** argv, const LauncherOptions& options = {});
    ~CLauncherApp() override;

    // True when the main window exists and the event loop is to run.
    bool InitInstance();
    // The process exit code once the event loop has ended (or InitInstance failed).
    int ExitInstance(int loopResult);

    // The log folder: the temporary folder, then LauncherLog/ (used only when tracing is asked for).
    QString LogFolder() const { return m_logFolder; }

private:
    QString m_logFolder;
    LauncherOptions m_options;
    std::unique_ptr<QWidget> m_mainWindow;
};
