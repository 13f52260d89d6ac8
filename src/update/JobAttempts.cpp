#include "update/JobAttempts.h"

#include <algorithm>

#include "app/Trace.h"
#include "update/CDownloadThread.h"
#include "update/DownloadJob.h"
#include "update/MirrorPool.h"
#include "update/ReceivedFile.h"

QStringList AddressesOf(const DownloadJob& job)
{
    QStringList addresses{job.url};
    addresses += job.mirrors;
    return addresses;
}

JobAttempts::JobAttempts(const DownloadJob& job, MirrorPool& pool)
    : m_job(job), m_pool(pool), m_addresses(AddressesOf(job)),
      m_attempts(MirrorPool::AttemptsFor(static_cast<int>(m_addresses.size()))),
      m_most(std::max(CDownloadThread::kMostAttempts, m_attempts)),
      m_tries(static_cast<std::size_t>(m_addresses.size()), 0), m_furthest(ResumesFrom())
{
}

std::int64_t JobAttempts::ResumesFrom() const { return m_job.receivedFile ? m_job.receivedFile->From() : 0; }

int JobAttempts::Next(const QString& connectedTo) { return m_pool.Next(m_addresses, m_tries, connectedTo); }

void JobAttempts::Begin(int at)
{
    ++m_tries[static_cast<std::size_t>(at)];
    m_pool.Begin(m_addresses[at]);
}

void JobAttempts::End(int at) { m_pool.End(m_addresses[at]); }

void JobAttempts::Report(const AttemptVerdict& verdict, int at)
{
    if (verdict.wholeFromStart && verdict.wroteAny)
        m_fed.clear(); // the file started over with this attempt's bytes
    if (verdict.wroteAny && std::find(m_fed.begin(), m_fed.end(), at) == m_fed.end())
        m_fed.push_back(at);
    const QString& address = m_addresses[at];
    switch (verdict.server) {
    case AttemptVerdict::Served:
        m_pool.Served(address, verdict.bytes, verdict.took);
        break;
    case AttemptVerdict::Failing:
        m_pool.Failed(address);
        break;
    case AttemptVerdict::WrongBytes:
        if (verdict.chunkChecked) {
            TraceText(QStringLiteral("镜像发来错误数据: %1").arg(address));
            m_pool.WrongBytes(address);
            break;
        }
        // Any server that sent part of a file that came out wrong may have lied; the file
        // starts over.
        for (int i : m_fed) {
            TraceText(QStringLiteral("镜像发来错误数据: %1").arg(m_addresses[i]));
            m_pool.WrongBytes(m_addresses[i]);
        }
        m_fed.clear();
        break;
    case AttemptVerdict::Slower:
        m_pool.Slower(address, verdict.bytes, verdict.took);
        break;
    case AttemptVerdict::Unjudged:
        break;
    }
}

bool JobAttempts::Another(AttemptVerdict& verdict, int& at, const QString& connectedTo,
                          std::chrono::milliseconds& pause)
{
    const std::int64_t reached = ResumesFrom();
    const bool movedOn = reached >= m_furthest + static_cast<std::int64_t>(CDownloadThread::kChunkSize);
    m_furthest = std::max(m_furthest, reached);
    if (movedOn) {
        // The attempt moved the file on by at least a chunk before it broke: the six
        // attempts count again from here and the file is continued almost at once, so a
        // connection that breaks every few hundred MiB still brings a large file whole
        // without waiting out pauses, while one that brings nothing, or only crumbs,
        // ends the job after six paced attempts.
        m_attempt = 0;
    }
    // However it moves on, a job ends after kMostAttempts (or one attempt per address
    // when it has more), or once the network has brought kMostFetched times the listed
    // size.
    const bool spent =
        m_made >= m_most ||
        (m_job.listedSize > 0 && m_job.fetched >= CDownloadThread::kMostFetched * m_job.listedSize);
    if (m_attempt == m_attempts || spent) {
        if (spent)
            TraceText(
                QStringLiteral("下载次数或数据量已达上限: %1 次, %2 字节").arg(m_made).arg(m_job.fetched));
        verdict.kind = AttemptVerdict::GiveUp;
        return false;
    }
    // Another server is asked almost at once: the pause is for the one that failed.
    const int next = Next(connectedTo);
    const bool otherServer = MirrorPool::ServerOf(m_addresses[next]) != MirrorPool::ServerOf(m_addresses[at]);
    at = next;
    pause = movedOn || otherServer
                ? m_pacing.AfterProgress()
                : m_pacing.Next(verdict.status, verdict.transportFailed, verdict.retryAfter);
    ++m_attempt;
    ++m_made;
    return true;
}
