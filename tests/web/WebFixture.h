#pragma once
// What the page tests share for the whole program: one isolated user (HOME and XDG folders,
// so the browser's storage starts empty) and two operator servers on loopback, two origins:
// the login page's and a foreign one; the trace on, into a file of that user. Also small
// helpers to wait on the page.

#include <functional>
#include <vector>

#include <QString>
#include <QVariant>

#include "framework/ui/CDialogBase.h"

class IsolatedEnv;
class OperatorServer;
class QWebEnginePage;

struct WebFixture {
    IsolatedEnv* env = nullptr;
    OperatorServer* login = nullptr;   // serves login.html, frame.html, cookie.html
    OperatorServer* foreign = nullptr; // another port: foreign.html, landing.html
    QString LoginUrl(const QString& path) const;
    QString ForeignUrl(const QString& path) const;
    // What the program has traced so far (tracing is on for the whole program).
    QString TraceLog() const;
};
const WebFixture& Web();

// The colours the test pages paint their bodies with.
inline constexpr int kPageRgb[3] = {30, 140, 90};

// Runs script in the page's own world and returns its value.
QVariant RunJs(QWebEnginePage* page, const QString& script);

// A window standing where the host window will: it records the messages it receives.
class RecordingHost : public CDialogBase {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
    };
    std::vector<Message> messages;
    int Count(UINT message) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
