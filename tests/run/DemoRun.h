#pragma once
// A whole launcher run as a player meets it: the demo laid out by tools/make_demo.py in a
// per-test folder, served by the operator server on loopback, the launcher started as a
// process of its own on the test's X screen, and the player's side (answering a box,
// pressing a key, clicking the notification icon) done with xdotool.

#include <memory>

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/TestEnv.h"
#include "support/OperatorServer.h"

class DemoRun {
public:
    // autoLogin: the demo page logs in by itself 2.5 s after it has loaded; demoOptions go
    // to make_demo.py as well (e.g. "--client-mib", "32").
    explicit DemoRun(bool autoLogin, const QStringList& demoOptions = {});
    ~DemoRun();

    IsolatedEnv env;
    std::unique_ptr<OperatorServer> server;

    QString Operator(const QString& relative) const;  // a file the server serves
    QString Installed(const QString& relative) const; // under the installed client's folder
    QString SkinFile(const QString& name) const;      // a picture of the demo's skin
    QString GameLog() const { return Installed(QStringLiteral("bin/game.log")); }
    QStringList GameStarts() const; // game.log's lines
    int UnpackRuns() const;         // how often the client package ran
    // Replaces a served resource and its digest in the list (LoadFullPack=false packs).
    // (The list is signed again, as its operator would.)
    void ChangeResource(const QString& file, const QByteArray& content);
    // Writes list.xml and signs it with the demo operator's key (list.xml.sig).
    void PublishList(const QByteArray& list);

    // Starts a launcher, with vars ("NAME=value") added to its environment and args on its
    // command line; more than one may run at once. Gives its index.
    int Start(const QStringList& vars = {}, const QStringList& args = {});
    QProcess& Launcher(int index = 0) { return *m_launchers.at(index); }
    // Waits for the launcher to end; its exit code, or -1 when it did not end in time.
    int WaitForExit(int index = 0, int seconds = 60);
    bool Running(int index = 0) { return Launcher(index).state() != QProcess::NotRunning; }

    // The launcher's trace log, and waiting for a text in it.
    QString Trace() const;
    int TraceCount(const QString& text) const { return static_cast<int>(Trace().count(text)); }
    bool WaitForTrace(const QString& text, int seconds = 60, int times = 1);

    // X windows whose name is exactly name, and answering the box of that caption.
    QStringList Windows(const QString& name) const;
    bool WaitForWindow(const QString& name, int seconds = 20) const;
    bool PressInWindow(const QString& name, const QString& key) const;
    bool Xdotool(const QStringList& args) const;

    // Where the skin puts the login window's pieces on this screen (centred, no window
    // manager): global coordinates of a point of the widget.
    static QPoint LoginPoint(int x, int y);

private:
    QString m_demo;
    std::vector<std::unique_ptr<QProcess>> m_launchers;
};
