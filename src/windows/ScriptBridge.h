#pragma once
// The launcher's side of the page's script bridge. The page calls
// window.external.WebCallMicro(eventName, params), defined in its own script world at
// document creation; that function hands the call to a script in a world of the
// launcher's own, which the page's scripts cannot reach, and which passes it on over a web
// channel together with the address of its document. So the launcher learns each call's
// true page, and the page cannot use the channel for anything else.

#include <functional>

#include <QObject>
#include <QString>

class CScriptBridge : public QObject {
    Q_OBJECT
public:
    using Handler =
        std::function<void(const QString& eventName, const QString& params, const QString& pageUrl)>;

    // The name the object is published under on the channel.
    static QString ObjectName() { return QStringLiteral("launcher"); }

    // For the page's world, in every frame. In the top frame the function exists from the
    // first line of the page's own scripts; in a frame it hands the call to the top frame,
    // which only a frame of the same origin may reach.
    static QString PageScript();
    // For the launcher's world, top frame only: relays the calls over the channel, queued
    // until the channel is up.
    static QString RelayScript();

    explicit CScriptBridge(Handler handler, QObject* parent = nullptr);

public slots:
    // Called by the relay through the channel, on the UI thread.
    void WebCallMicro(const QString& eventName, const QString& params, const QString& pageUrl);

private:
    Handler m_handler;
};
