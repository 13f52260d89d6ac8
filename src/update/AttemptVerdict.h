#pragma once
// How one attempt at a job's file ended, with the error notices it gives (in order), and
// what it tells the mirror pool about the attempt's server.

#include <chrono>
#include <cstdint>
#include <optional>

#include <QStringList>

struct AttemptVerdict {
    enum Kind {
        Done,      // the file is whole
        Retry,     // failed; worth another attempt
        GiveUp,    // failed; another attempt cannot do better
        Abandoned, // a stop came: no further attempt, no notice
    };
    Kind kind = Retry;
    QStringList reasons;
    int status = 0;               // the answer's status; 0 when none came
    bool transportFailed = false; // the connection failed, broke or went idle
    std::optional<std::int64_t> retryAfter{};
    // For the mirror pool: how the attempt's server did.
    enum Server {
        Unjudged,   // nothing to hold against it (a stop, or a fault of ours)
        Served,     // the whole file came
        Failing,    // refused, broken, silent, too slow by the low-speed rule
        WrongBytes, // the file it helped fill did not match the digests
        Slower,     // given up for a far faster server of the file's
    };
    Server server = Failing;
    bool wholeFromStart = false; // the attempt asked for the file from its first byte
    bool wroteAny = false;
    bool chunkChecked = false; // WrongBytes caught in a chunk of this attempt's own bytes
                               // (the bytes kept from other servers were checked already)
    std::int64_t bytes = 0; // what it brought, over
    std::chrono::microseconds took{0};
};
