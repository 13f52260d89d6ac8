#pragma once
// How long a download waits before its next attempt. A failure that may pass (no
// connection, a reset or cut connection, the idle limit, 408, 429, 5xx) waits 0.5 s, then
// twice as long after each further one up to 8 s, each time 20 % longer or shorter at
// random so that many launchers do not come back in step; a Retry-After the server sent
// is waited out, up to 30 s. A cut after the file moved on is continued almost at once
// (AfterProgress). Any other failure (another 4xx, an answer refused, a file
// that cannot be written, a body whose digest does not match) waits 100 ms.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>

class RetryPacing {
public:
    // Gives numbers in [0, 1); a random generator of the worker's own unless a test gives one.
    using Random = std::function<double()>;
    explicit RetryPacing(Random random = {});

    // True for the failures that may pass: no status (nothing or a broken body came), 408,
    // 429 and 5xx.
    static bool MayPass(int status, bool transportFailed);

    // The pause after a failed attempt. status: the answer's status (0 when none came);
    // transportFailed: the connection failed, broke or went idle; retryAfterSeconds: the
    // answer's Retry-After, when it had one.
    std::chrono::milliseconds Next(int status, bool transportFailed,
                                   std::optional<std::int64_t> retryAfterSeconds = std::nullopt);

    // The pause after an attempt that broke off once it had moved the file on (a cut
    // mid-body): the server was answering, so the file is continued almost at once, after
    // a random pause of up to 100 ms that keeps launchers cut together from coming back in
    // step; the doubling starts over.
    std::chrono::milliseconds AfterProgress();

private:
    Random m_random;
    int m_passing = 0; // failures that may pass so far
};

// The seconds a Retry-After value asks for: delta seconds, or an HTTP date from now
// (0 when it is past); nothing for any other text.
std::optional<std::int64_t> ParseRetryAfter(const QString& text, const QDateTime& nowUtc);
