#pragma once
// One planned download, and the download kinds carried by jobs and window messages.

#include <cstdint>
#include <limits>

#include <QList>
#include <QString>
#include <QStringList>

enum DownloadKind : int { JOB_UPDATE_LIST = 0, JOB_CLIENT = 2, JOB_RESOURCE = 3 };

struct DownloadTask {
    QString url;
    QString savePath;
    std::int64_t size = 0;
    int kind = JOB_UPDATE_LIST;
    QString md5{};    // the digests the file must have to take its place; empty: none given
    QString sha256{};
    // The same file's other addresses (its path under each mirror), tried after a failed
    // attempt at the one before (MirrorPool); empty: url alone, as without mirrors.
    QStringList mirrors{};
    // SHA-256 of the file's chunk index `<url>.chunks` (empty: none listed): with it, an
    // older copy at the save path gives the chunks it shares with the new file.
    QString chunks{};
    // The update list's signature (kind JOB_UPDATE_LIST), marked where its task is made.
    bool signature = false;
};

// A total of listed sizes grown by one: a negative size counts as 0, and the total stops
// at the largest value instead of overflowing.
inline std::int64_t AddSize(std::int64_t total, std::int64_t size)
{
    if (size <= 0)
        return total;
    return total > std::numeric_limits<std::int64_t>::max() - size ? std::numeric_limits<std::int64_t>::max()
                                                                   : total + size;
}

// The listed sizes of the tasks, added up so.
inline std::int64_t SumSizes(const QList<DownloadTask>& tasks)
{
    std::int64_t sum = 0;
    for (const DownloadTask& t : tasks)
        sum = AddSize(sum, t.size);
    return sum;
}
