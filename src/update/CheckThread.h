#pragma once
// A FileCheck run on a thread of its own, so that the window stays responsive while the
// listed files are hashed. done is called on that thread once the check has ended
// (finished or stopped); it should only hand the news over.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "update/FileCheck.h"

class CheckThread {
public:
    CheckThread(std::unique_ptr<FileCheck> check, std::function<void()> done);
    ~CheckThread(); // stops the check and waits for the thread (within one block per core)
    CheckThread(const CheckThread&) = delete;
    CheckThread& operator=(const CheckThread&) = delete;

    void RequestStop() { m_stop = true; }
    // Read progress at any time; the results only once done has been called.
    const FileCheck& Check() const { return *m_check; }

private:
    std::unique_ptr<FileCheck> m_check;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
