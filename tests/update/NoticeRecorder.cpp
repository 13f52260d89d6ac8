#include "NoticeRecorder.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "update/DownloadJob.h"
#include "update/DownloadMessages.h"

bool NoticeRecorder::WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<Notice> NoticeRecorder::Of(UINT message) const
{
    std::vector<Notice> out;
    for (const Notice& n : notices) {
        if (n.message == message)
            out.push_back(n);
    }
    return out;
}

LRESULT NoticeRecorder::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    Notice n;
    n.message = message;
    n.wParam = wParam;
    n.lParam = lParam;
    if (message == WM_DOWNLOAD_PROGRESS || message == WM_DOWNLOAD_FINISHED) {
        auto* job = reinterpret_cast<DownloadJob*>(lParam);
        n.kind = job->kind;
        n.state = job->state.load();
        n.index = job->index;
        n.lastChunk = job->lastChunk.load();
        if (message == WM_DOWNLOAD_PROGRESS)
            n.taken = job->TakeUnreportedBytes();
        n.url = job->url;
        n.savePath = job->savePath;
        notices.push_back(n);
        if (message == WM_DOWNLOAD_FINISHED && onFinished)
            onFinished(*job);
        return 0;
    }
    if (message == WM_DOWNLOAD_ERROR)
        n.error = QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam));
    notices.push_back(n);
    return 0;
}
