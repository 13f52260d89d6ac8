#pragma once
// A window that records every download notice with the values it reads from the job at
// the time it handles the notice, as the update window does.

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "framework/MessageTarget.h"

struct DownloadJob;

struct Notice {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int kind = -1;
    int state = -1;
    int index = -1;
    std::int64_t lastChunk = 0;
    std::int64_t taken = 0; // TakeUnreportedBytes at a progress notice
    QString url;
    QString savePath;
    QString error;
};

class NoticeRecorder : public CMessageTarget {
public:
    std::vector<Notice> notices;
    std::function<void(DownloadJob&)> onFinished; // runs inside WM_DOWNLOAD_FINISHED

    // Runs the event loop until pred() holds or the time is up; gives pred().
    bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 30000);

    std::vector<Notice> Of(UINT message) const;
    int CountOf(UINT message) const { return static_cast<int>(Of(message).size()); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
