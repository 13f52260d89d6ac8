#pragma once
// One planned download, and the download kinds carried by jobs and window messages.

#include <cstdint>

#include <QString>

enum DownloadKind : int { JOB_UPDATE_LIST = 0, JOB_CLIENT = 2, JOB_RESOURCE = 3 };

struct DownloadTask {
    QString url;
    QString savePath;
    std::int64_t size = 0;
    int kind = JOB_UPDATE_LIST;
};
