#pragma once
// A window that records every download notice with the values it carries.

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "framework/MessageTarget.h"

#include "update/DownloadMessages.h"

// A message as handled: its numbers, and the value of a download notice (index -1 without).
struct Notice : DownloadNotice {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class NoticeRecorder : public CMessageTarget {
public:
    std::vector<Notice> notices;
    std::function<void(const DownloadNotice&)> onFinished; // runs inside WM_DOWNLOAD_FINISHED

    // Runs the event loop until pred() holds or the time is up; gives pred().
    bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 30000);

    std::vector<Notice> Of(UINT message) const;
    int CountOf(UINT message) const { return static_cast<int>(Of(message).size()); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
