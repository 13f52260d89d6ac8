#include "platform/HttpConnection.h"

#include <string_view>

namespace platform {

namespace {

bool IsBlankOrControl(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7F;
}

// A proxy's parts, joined into the library's proxy address or settings, may not carry
// what would end one part early either.
bool IsProxySendable(const HttpProxy& proxy)
{
    if (proxy.kind == HttpProxy::Kind::System || proxy.kind == HttpProxy::Kind::Direct)
        return true;
    for (char c : proxy.host) {
        if (IsBlankOrControl(c) || std::string_view("/?#@[]\\").find(c) != std::string_view::npos)
            return false;
    }
    for (const std::string* text : {&proxy.user, &proxy.password}) {
        for (char c : *text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return false;
        }
    }
    return SupportsProxy(proxy.kind) && !proxy.host.empty() && proxy.port >= 1 && proxy.port <= 65535;
}

} // namespace

bool IsSendable(const HttpGetRequest& request)
{
    // Neither part may carry what would end it early or start another once the parts are
    // joined into one address or request line.
    for (char c : request.host) {
        if (IsBlankOrControl(c) || std::string_view("/?#@[]\\").find(c) != std::string_view::npos)
            return false;
    }
    if (request.target.empty() || request.target.front() != '/')
        return false;
    for (char c : request.target) {
        if (IsBlankOrControl(c) || c == '#')
            return false;
    }
    return !request.host.empty() && request.port >= 1 && request.port <= 65535 && IsProxySendable(request.proxy);
}

} // namespace platform
