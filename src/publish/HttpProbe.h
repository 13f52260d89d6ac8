#pragma once
// One GET as the launcher makes it (its address encoding, user agent and time limits),
// over a connection that one thread reuses: the status, the length and, when asked, the
// body or its digests.

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>

#include "platform/HttpConnection.h"

struct ProbeResult {
    bool reached = false;     // a response came; otherwise `error` says why not
    QString error;
    long status = 0;
    std::int64_t length = -1; // the body's length: counted when read, else Content-Length; -1 unknown
    bool overLimit = false;   // the body is longer than the limit asked: not read further
    QByteArray body;          // with Keep::Body
    QString md5, sha256;      // with Keep::Digests
};

class HttpProbe {
public:
    enum class Keep {
        Headers, // stop at the first body bytes once the length is known
        Body,    // keep the whole body (a list, a signature)
        Digests, // read the whole body through MD5 and SHA-256
    };
    // At most `limit` bytes of the body are read (and, with Keep::Body, kept): a longer body,
    // announced or sent, ends the transfer with overLimit set, so an endless answer costs
    // neither memory nor time.
    ProbeResult Get(const QString& url, Keep keep, std::int64_t limit);

private:
    platform::HttpConnection m_http;
};
