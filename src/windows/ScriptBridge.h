#pragma once
// The launcher's side of the page's script bridge: the object published to the page over
// a web channel, and the script that every document of the page gets at its creation,
// which defines window.external.WebCallMicro(eventName, params) on top of it.

#include <functional>

#include <QObject>
#include <QString>

class CScriptBridge : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString& eventName, const QString& params)>;

    // The name the object is published under on the channel.
    static QString ObjectName() { return QStringLiteral("launcher"); }

    // The script, for the main world of every frame. In the top frame it defines the
    // function at once and queues calls until the channel is up, so the page's own
    // scripts may call it from their first line; in a frame it hands the call to the top
    // frame, which only a frame of the same origin may reach.
    static QString InjectedScript();

    explicit CScriptBridge(Handler handler, QObject* parent = nullptr);

public slots:
    // Called by the page through the channel, on the UI thread.
    void WebCallMicro(const QString& eventName, const QString& params);

private:
    Handler m_handler;
};
