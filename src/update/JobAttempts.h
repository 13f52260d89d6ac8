#pragma once
// The attempts of one job, and where each goes: up to six in a row that bring the file no
// further than it has been (by a chunk), and at most CDownloadThread::kMostAttempts or
// kMostFetched times its size in all, paced by RetryPacing. With mirrors each attempt goes
// where the queue's pool says, and the attempts are the file's across all its addresses
// (one each at least); the pool learns how each went.

#include <chrono>
#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

#include "update/AttemptVerdict.h"
#include "update/RetryPacing.h"

class MirrorPool;
struct DownloadJob;

// The job's addresses: its url, then its mirrors.
QStringList AddressesOf(const DownloadJob& job);

class JobAttempts {
public:
    // The job's received file, if it has one, is prepared already.
    JobAttempts(const DownloadJob& job, MirrorPool& pool);

    const QString& Address(int at) const { return m_addresses[at]; }
    // The attempt counted across restarts of the six (1 for the first).
    int Made() const { return m_made; }
    // The address the pool picks for the next attempt.
    int Next(const QString& connectedTo);
    // Around an attempt at addresses[at].
    void Begin(int at);
    void End(int at);
    // Tells the pool how the attempt at addresses[at] went.
    void Report(const AttemptVerdict& verdict, int at);
    // After an attempt that ended in Retry: true when another follows, at `at` after
    // `pause`; false when the job ends (verdict then GiveUp when its attempts are spent).
    bool Another(AttemptVerdict& verdict, int& at, const QString& connectedTo,
                 std::chrono::milliseconds& pause);

private:
    // Where the next attempt would continue the file (0: from the start).
    std::int64_t ResumesFrom() const;

    const DownloadJob& m_job;
    MirrorPool& m_pool;
    const QStringList m_addresses;
    const int m_attempts; // in a row without progress
    const int m_most;     // in all
    std::vector<int> m_tries;
    std::vector<int> m_fed; // the addresses whose bytes the received file holds
    RetryPacing m_pacing;
    // The furthest the file has been continued from: only bytes beyond it are progress, so
    // a file that has to start over (a refused range) does not earn attempts again by
    // coming back as far as before.
    std::int64_t m_furthest;
    int m_attempt = 1;
    int m_made = 1;
};
