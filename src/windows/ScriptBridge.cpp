/*
 * Carries a page's call to the handler in three steps: the page script turns it into a DOM event,
 * the relay script in the other world reads that event and sends it over the web channel, and the
 * slot passes it to the handler. The DOM is what both worlds share, so the event name must be the
 * same in both scripts; the macro sees to that.
 */
#include "windows/ScriptBridge.h"

#include <QFile>

namespace {

// The event by which the page's world hands a call to the relay; its detail is the JSON
// text of [eventName, params].
#define CALL_EVENT "launcher-webcallmicro"

// The top frame keeps its own references to the built-ins, so a page that later replaces
// JSON.stringify or dispatchEvent does not break the call. Undefined and null become empty text,
// while 0 becomes "0".
const char kPageScript[] = R"JS((function () {
    'use strict';
    var call;
    if (window.top !== window) {
        call = function (eventName, params) {
            try {
                window.top.external.WebCallMicro(eventName, params);
            } catch (e) {
                console.warn('WebCallMicro refused in a frame of ' + location.origin);
            }
        };
    } else {
        var doc = document, dispatch = EventTarget.prototype.dispatchEvent;
        var Event = CustomEvent, stringify = JSON.stringify, str = String;
        var text = function (v) { return v === undefined || v === null ? '' : str(v); };
        call = function (eventName, params) {
            dispatch.call(doc, new Event(')JS" CALL_EVENT R"JS(', {
                detail: stringify([text(eventName), text(params)])
            }));
        };
    }
    try {
        window.external.WebCallMicro = call;
    } catch (e) {
        window.external = { WebCallMicro: call };
    }
})();
)JS";

// The address is read here from the document, not taken from the event, whose detail the page
// controls. Calls made before the channel answers wait in pending and are sent in their order.
const char kRelayScript[] = R"JS(
    var pending = [];
    var bridge = null;
    function send(c) { bridge.WebCallMicro(c[0], c[1], c[2]); }
    document.addEventListener(')JS" CALL_EVENT R"JS(', function (e) {
        var args;
        try {
            args = JSON.parse(e.detail);
        } catch (x) {
            return;
        }
        if (!Array.isArray(args) || args.length !== 2)
            return;
        var c = [String(args[0]), String(args[1]), location.href];
        if (bridge)
            send(c);
        else
            pending.push(c);
    });
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.launcher;
        pending.forEach(send);
        pending = [];
    });
)JS";

#undef CALL_EVENT

// The client side of the web channel, shipped inside the Qt WebChannel library.
QString ChannelClientSource()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString CScriptBridge::PageScript() { return QString::fromUtf8(kPageScript); }

QString CScriptBridge::RelayScript()
{
    // Built once, on first use. The enclosing function keeps the client's and relay's names out of
    // the global scope.
    static const QString script = QStringLiteral("(function () {\n'use strict';\n") + ChannelClientSource() +
                                  QString::fromUtf8(kRelayScript) + QStringLiteral("})();\n");
    return script;
}

CScriptBridge::CScriptBridge(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

void CScriptBridge::WebCallMicro(const QString& eventName, const QString& params, const QString& pageUrl)
{
    // Calling an empty std::function would throw.
    if (m_handler)
        m_handler(eventName, params, pageUrl);
}
