/*
 * Records the window messages it receives so that tests can wait for them and examine them
 * afterwards. WindowProc appends to notices, WaitUntil waits for a condition on them, and Of picks
 * out one kind in order of arrival.
 */
#include "NoticeRecorder.h"

#include <QtCore/qtestsupport_core.h>

#include "update/DownloadMessages.h"

bool NoticeRecorder::WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    // The wait keeps processing events, so messages can arrive meanwhile; false means the time ran
    // out.
    return QTest::qWaitFor(pred, timeoutMs);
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
    const DownloadNotice* carried = message == WM_DOWNLOAD_PROGRESS   ? PayloadOf<WM_DOWNLOAD_PROGRESS>(lParam)
                                    : message == WM_DOWNLOAD_FINISHED ? PayloadOf<WM_DOWNLOAD_FINISHED>(lParam)
                                    : message == WM_DOWNLOAD_ERROR    ? PayloadOf<WM_DOWNLOAD_ERROR>(lParam)
                                                                      : nullptr;
    const bool valued = message == WM_DOWNLOAD_PROGRESS || message == WM_DOWNLOAD_FINISHED ||
                        message == WM_DOWNLOAD_ERROR;
    if (carried)
        static_cast<DownloadNotice&>(n) = *carried;
    n.message = message;
    n.wParam = wParam;
    // For these three messages lParam stands for the payload already copied above, so 0 is
    // recorded instead.
    n.lParam = valued ? 0 : lParam;
    notices.push_back(n);
    if (message == WM_DOWNLOAD_FINISHED && onFinished)
        onFinished(*PayloadOf<WM_DOWNLOAD_FINISHED>(lParam));
    return 0;
}
