#include "windows/ScriptBridge.h"

#include <QFile>

namespace {

// The page-side client of the web channel, shipped inside the Qt WebChannel library.
QString ChannelClientSource() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

const char kBridgeScript[] = R"JS(
    function define(fn) {
        try {
            window.external.WebCallMicro = fn;
        } catch (e) {
            window.external = { WebCallMicro: fn };
        }
    }
    if (window.top !== window) {
        define(function (eventName, params) {
            try {
                window.top.external.WebCallMicro(eventName, params);
            } catch (e) {
                console.warn('WebCallMicro refused in a frame of ' + location.origin);
            }
        });
        return;
    }
    function text(v) { return v === undefined || v === null ? '' : String(v); }
    var pending = [];
    var bridge = null;
    define(function (eventName, params) {
        var call = [text(eventName), text(params)];
        if (bridge)
            bridge.WebCallMicro(call[0], call[1]);
        else
            pending.push(call);
    });
    try {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            bridge = channel.objects[%1];
            pending.forEach(function (call) { bridge.WebCallMicro(call[0], call[1]); });
            pending = [];
        });
    } catch (e) {
        console.warn('WebCallMicro has no channel: ' + e);
    }
)JS";

} // namespace

QString CScriptBridge::InjectedScript() {
    // The channel client stays inside the function: the page's globals remain its own.
    static const QString script =
        QStringLiteral("(function () {\n'use strict';\n") + ChannelClientSource() + QStringLiteral("\n") +
        QString::fromUtf8(kBridgeScript).arg(QLatin1Char('\'') + ObjectName() + QLatin1Char('\'')) +
        QStringLiteral("})();\n");
    return script;
}

CScriptBridge::CScriptBridge(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

void CScriptBridge::WebCallMicro(const QString& eventName, const QString& params) {
    if (m_handler)
        m_handler(eventName, params);
}
