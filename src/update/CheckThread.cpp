/*
 * Starts the check in the constructor; the destructor sets the stop flag before joining, so it
 * need not run to completion.
 */
#include "update/CheckThread.h"

CheckThread::CheckThread(std::unique_ptr<FileCheck> check, std::function<void()> done) : m_check(std::move(check))
{
    m_thread = std::thread([this, done = std::move(done)] {
        m_check->Run(&m_stop);
        if (done)
            done();
    });
}

CheckThread::~CheckThread()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}
