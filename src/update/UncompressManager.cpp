/*
 * Checks a package's digests on a worker thread, then runs it through ProcessRunner and passes the
 * outcome to the stored callback. Check reports a mismatch or a failed start itself; an exit is
 * reported from the runner's callback. Both go through Finish, which stays silent once m_stop is
 * set.
 */
#include "update/UncompressManager.h"

#include <QFileInfo>

#include "update/FileDigests.h"
#include "update/ProcessRunner.h"

UncompressManager::UncompressManager() = default;

UncompressManager::~UncompressManager() { Stop(); }

void UncompressManager::Start(const QString& packagePath, const QString& expectedMd5,
                              FinishedCallback onFinished)
{
    Start(packagePath, expectedMd5, QString(), std::move(onFinished));
}

void UncompressManager::Start(const QString& packagePath, const QString& expectedMd5, const QString& expectedSha256,
                              FinishedCallback onFinished)
{
    m_onFinished = std::move(onFinished);
    // The runner stays set after the outcome is reported; only Stop clears it and makes a new run
    // possible.
    if (m_runner)
        return;
    m_runner = std::make_unique<ProcessRunner>();
    // Cleared before the thread starts: an earlier Stop left it true, and Check would return at
    // once.
    m_stop = false;
    // Hashing a large package takes seconds: off the caller's thread.
    m_checker = std::thread(
        [this, packagePath, expectedMd5, expectedSha256] { Check(packagePath, expectedMd5, expectedSha256); });
}

void UncompressManager::Check(const QString& packagePath, const QString& expectedMd5, const QString& expectedSha256)
{
    // Both digests in one reading of the package. Its MD5 is always listed: an empty one
    // never matches.
    const auto digests = FileDigests::OfFile(packagePath, true, !expectedSha256.isEmpty(), &m_stop);
    if (m_stop)
        return;
    if (!digests || expectedMd5.isEmpty() || !digests->Matches(expectedMd5, expectedSha256)) {
        Finish({UnpackResult::DigestMismatch, {}, 0});
        return;
    }
    int error = 0;
    const bool started = m_runner->Start(
        packagePath, QFileInfo(packagePath).absolutePath(),
        [this](const platform::ProcessExit& exit) {
            Finish({UnpackResult::Exited, exit, 0});
        },
        error);
    if (!started)
        Finish({UnpackResult::NotStarted, {}, error});
}

void UncompressManager::Finish(const UnpackResult& result)
{
    if (m_stop)
        return;
    if (m_onFinished)
        m_onFinished(result);
}

void UncompressManager::EndRun()
{
    m_stop = true;
    if (m_checker.joinable())
        m_checker.join();
    // End must come before Stop, whose Close lets a running package go on.
    if (m_runner)
        m_runner->End();
    Stop();
}

void UncompressManager::Stop()
{
    m_stop = true;
    // Joined before the runner is closed, because Check may still be using it. Finish can run on
    // this very thread, so a Stop from inside the callback would join itself.
    if (m_checker.joinable())
        m_checker.join();
    if (m_runner) {
        m_runner->Close();
        m_runner.reset();
    }
    m_onFinished = nullptr;
}
