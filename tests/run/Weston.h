#pragma once
// A headless Wayland compositor (weston) for one test, with its screenshooter: programs
// started with Vars() in their environment open their windows on it.

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class Weston {
public:
    Weston();
    ~Weston();

    // Empty when it runs; else why it could not start (the test then skips).
    QString Failure() const { return m_failure; }
    // QT_QPA_PLATFORM, WAYLAND_DISPLAY and XDG_RUNTIME_DIR for a program to show here.
    QStringList Vars() const;
    // The compositor's output as it is now; null when the screenshooter failed.
    QImage Screenshot(const QString& saveAs = QString()) const;

private:
    QTemporaryDir m_runtime;
    QString m_socket;
    QProcess m_process;
    QString m_failure;
};
