#include "update/UncompressManager.h"

#include <QFileInfo>

#include "update/FileMD5.h"
#include "update/ProcessRunner.h"

UncompressManager::UncompressManager() = default;

UncompressManager::~UncompressManager() { Stop(); }

void UncompressManager::Start(const QString& packagePath, const QString& expectedMd5,
                              FinishedCallback onFinished)
{
    m_onFinished = std::move(onFinished);
    if (m_runner)
        return;
    m_runner = std::make_unique<ProcessRunner>(true);
    m_stop = false;
    // Hashing a large package takes seconds: off the caller's thread.
    m_checker = std::thread([this, packagePath, expectedMd5] { Check(packagePath, expectedMd5); });
}

void UncompressManager::Check(const QString& packagePath, const QString& expectedMd5)
{
    const QString actual = GetFileMD5(packagePath, m_stop);
    if (m_stop)
        return;
    if (actual.isEmpty() || actual.compare(expectedMd5, Qt::CaseInsensitive) != 0) {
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
    m_bFinished = true;
    if (m_onFinished)
        m_onFinished(result);
}

void UncompressManager::EndRun()
{
    m_stop = true;
    if (m_checker.joinable())
        m_checker.join();
    if (m_runner)
        m_runner->End();
    Stop();
}

void UncompressManager::Stop()
{
    m_stop = true;
    if (m_checker.joinable())
        m_checker.join();
    if (m_runner) {
        m_runner->Close();
        m_runner.reset();
    }
    m_onFinished = nullptr;
}
